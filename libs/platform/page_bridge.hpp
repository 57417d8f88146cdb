#pragma once

#include <string>
#include <string_view>

namespace zl::platform {

// The script every page of a window gets before its own:
//   window.__ZUVELO_WINDOW_LABEL__   the window's label ("main", "tray");
//   window.__ZUVELO_EVENT__(name, payload)   what the program calls for each event; a
//       command module may replace it with its own;
//   window.__ZUVELO_IPC__ = {label, invoke, listen}, a minimal command module:
//     invoke(command, args, {headers}) -> Promise: POST ipc://localhost/<command> with the
//       arguments as JSON, or the bytes of an ArrayBuffer, typed array or Blob as
//       "application/octet-stream"; status 200 resolves with the JSON answer, any other
//       rejects with the JSON refusal;
//     listen(event, handler) -> Promise<unlisten>: handler(payload) per event.
std::string page_bridge_script(std::string_view label);

// The script that hands one event to the page; `payload_json` is JSON text.
std::string event_delivery_script(std::string_view event, std::string_view payload_json);

}  // namespace zl::platform
