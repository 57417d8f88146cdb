#pragma once

#include <string_view>

#include "desktop/cloud/cloud.hpp"
#include "desktop/journal/journal.hpp"

namespace zl::app {

// upload_feature_secrets for a key the seller just saved or removed. Nothing sends the
// entry later, so a failure also stays as a warning in the feature's journal area (once per
// distinct failure) until an upload of the entry goes through.
Task<core::Result<void>> upload_feature_key(AppContext& app, std::string_view entry,
                                            JournalArea area);

}  // namespace zl::app
