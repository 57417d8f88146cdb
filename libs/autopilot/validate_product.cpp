/*
 * Picks the rule by the alternative the product variant holds, quantity for Stars and months for
 * Premium, and words the refusal itself.
 */
#include "autopilot/validate_product.hpp"

#include "autopilot/validate_forms.hpp"

namespace zl::autopilot {

std::optional<std::string> check_telegram_product(const Product& product) {
    if (const auto* stars = std::get_if<StarsProduct>(&product)) {
        if (stars->quantity >= 50) return std::nullopt;
        return fill_message("Fragment продаёт от {} звёзд, а в заказе {}",
                            {"50", std::to_string(stars->quantity)});
    }
    // std::get throws for an alternative other than Premium, so a third product kind needs its own
    // branch above.
    const auto months = std::get<PremiumProduct>(product).months;
    if (months == 3 || months == 6 || months == 12) return std::nullopt;
    return fill_message("Premium бывает на 3, 6 или 12 месяцев, а не на {}",
                        {std::to_string(months)});
}

}  // namespace zl::autopilot
