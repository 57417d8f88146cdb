#pragma once

#include "desktop/bridge/command_table.hpp"
#include "desktop/journal/notices.hpp"

// The commands of this folder, each beside its handler's registration in the folder's files.
namespace zl::app::decl {

inline constexpr auto notices_clear = light<void>("notices_clear").needs<NoticeState>();
inline constexpr auto notices_list =
    light<std::vector<Notice>>("notices_list").needs<NoticeState>();
inline constexpr auto notices_read = light<void>("notices_read").needs<NoticeState>();

inline constexpr auto journal_commands = folder(notices_clear, notices_list, notices_read);

}  // namespace zl::app::decl
