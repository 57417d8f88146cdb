/*
 * Supplies the starting review settings: one answer template per star count from 5 down to 1, plus
 * the text that asks for a review. The key matchers take their indices from the field lists
 * declared for the JSON reader, so reading and matching share one key table.
 */
#include "autopilot/reviews_settings.hpp"

#include "autopilot/reviews_settings_json.hpp"

namespace zl::autopilot {

ReviewTemplate make_default_review_template(std::uint8_t stars) {
    switch (stars) {
        case 5:
            return {stars, true,
                    "Спасибо за отзыв, {покупатель}! 🙏 Рад, что всё понравилось. Заходите ещё, "
                    "всегда на связи 🔥"};
        case 4:
            return {stars, true,
                    "Спасибо за оценку, {покупатель}! 😊 Если что-то можно сделать лучше, "
                    "напишите в чат заказа, обязательно учту."};
        // Covers 1 to 3 stars and also any value outside 1 to 5, which is kept in the result
        // unchanged; such answers start disabled.
        default:
            return {stars, false,
                    "Спасибо за отзыв. Жаль, что не всё прошло идеально. Напишите в чат заказа "
                    "{заказ}, постараюсь разобраться."};
    }
}

Reviews build_default_reviews_settings() {
    Reviews reviews;
    reviews.templates.reserve(5);
    // The counter is unsigned, so the loop must stop at 1: a condition of >= 0 would never become
    // false.
    for (std::uint8_t stars = 5; stars >= 1; --stars) {
        reviews.templates.push_back(make_default_review_template(stars));
    }
    reviews.ask_text =
        "Спасибо, что подтвердили заказ {заказ}! 🙌 Если всё понравилось, оставьте, "
        "пожалуйста, отзыв, это очень помогает.";
    return reviews;
}

std::optional<std::size_t> match_reviews_settings_key(std::string_view key) {
    return core::json_record_key_index<Reviews>(key);
}

std::optional<std::size_t> match_review_template_key(std::string_view key) {
    return core::json_record_key_index<ReviewTemplate>(key);
}

}  // namespace zl::autopilot
