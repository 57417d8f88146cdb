/*
 * Holds the server link's shared state and the helpers that reach it through the application
 * context. Start-up and the sign-in put callbacks and settings into CloudState, and other code
 * later takes them out and runs them. Setters replace a value whole and getters return a copy,
 * each under a lock, so no callback runs while a lock is held. Two getter calls lock separately
 * and may see values from different moments.
 */
#include "desktop/cloud/cloud.hpp"

#include <utility>

#include "core/async_mutex.hpp"
#include "core/runtime.hpp"
#include "desktop/context/app_context.hpp"
#include "egress/change_signal.hpp"

namespace zl::app {

std::shared_ptr<CloudState> cloud_state_of(AppContext& app) {
    return app.states().get<CloudState>();
}

Task<std::optional<ServerSession>> read_server_session(AppContext& app) {
    auto state = cloud_state_of(app);
    if (!state) co_return std::nullopt;
    SessionSource source = state->session_source();
    if (!source) co_return std::nullopt;
    // Without a runtime there is no pool to use, so the source runs on the caller's thread and may
    // block it.
    if (!app.runtime()) co_return source();
    // The job owns its copy of the source, so replacing the source meanwhile does not disturb a
    // read in progress.
    auto work = [source] { return source(); };
    co_return co_await core::run_blocking(*app.runtime(), std::move(work));
}

Task<core::Result<void>> require_cloud_owner(AppContext& app) {
    auto state = cloud_state_of(app);
    // A missing state gives an empty function, which passes below just like a check that was never
    // set.
    OwnerCheck check = state ? state->owner_check() : OwnerCheck();
    if (!check) co_return core::Result<void>{};
    co_return co_await check(app);
}

// ---- CloudState ----

CloudState::CloudState()
    : pushing_(std::make_unique<core::AsyncMutex>()),
      wake_(std::make_unique<egress::ChangeSignal>()) {}
// Defined here because deleting the two unique_ptr members needs their complete types, which the
// header only forward-declares.
CloudState::~CloudState() = default;

std::optional<nlohmann::ordered_json> CloudState::overview() const {
    std::lock_guard lock(overview_mutex_);
    return overview_;
}

void CloudState::set_overview(nlohmann::ordered_json overview) {
    std::lock_guard lock(overview_mutex_);
    overview_ = std::move(overview);
}

CloudState::Seen CloudState::seen() const {
    std::lock_guard lock(seen_mutex_);
    return seen_;
}

void CloudState::set_seen(Seen seen) {
    std::lock_guard lock(seen_mutex_);
    seen_ = seen;
}

void CloudState::set_endpoint(ServerEndpoint endpoint) {
    std::lock_guard lock(seams_mutex_);
    endpoint_ = std::move(endpoint);
}

ServerEndpoint CloudState::endpoint() const {
    std::lock_guard lock(seams_mutex_);
    return endpoint_;
}

void CloudState::set_session_source(SessionSource source) {
    std::lock_guard lock(seams_mutex_);
    session_ = std::move(source);
}

SessionSource CloudState::session_source() const {
    std::lock_guard lock(seams_mutex_);
    return session_;
}

void CloudState::set_secret_store(std::shared_ptr<core::SecretStore> store) {
    std::lock_guard lock(seams_mutex_);
    secrets_ = std::move(store);
}

// The shared pointer keeps the store alive for the caller even if another one is set afterwards.
std::shared_ptr<core::SecretStore> CloudState::secret_store() const {
    std::lock_guard lock(seams_mutex_);
    return secrets_;
}

void CloudState::set_owner_check(OwnerCheck check) {
    std::lock_guard lock(seams_mutex_);
    owner_check_ = std::move(check);
}

OwnerCheck CloudState::owner_check() const {
    std::lock_guard lock(seams_mutex_);
    return owner_check_;
}

void CloudState::set_sales_cache_drop(SalesCacheDrop drop) {
    std::lock_guard lock(seams_mutex_);
    sales_cache_drop_ = std::move(drop);
}

SalesCacheDrop CloudState::sales_cache_drop() const {
    std::lock_guard lock(seams_mutex_);
    return sales_cache_drop_;
}

}  // namespace zl::app
