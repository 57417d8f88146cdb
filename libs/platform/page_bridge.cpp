/*
 * Builds the JavaScript that links a page to the program. page_bridge_script puts the window's
 * label into a fixed script that gives the page invoke, which sends commands as fetch requests,
 * and listen, which stores event handlers. event_delivery_script makes the short call that brings
 * one event in, and deliver then runs the handlers stored under its name. The bridge script has to
 * run in the page first, or events are skipped.
 */
#include "platform/page_bridge.hpp"

namespace zl::platform {

namespace {

// Labels and event names are plain words; anything else is dropped rather than quoted.
std::string js_string(std::string_view text) {
    std::string out = "\"";
    // Quotes and backslashes are dropped, so the text cannot end the literal early: my tray
    // becomes "mytray". An event name with other characters would no longer match the one the page
    // listens for.
    for (char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':' || c == '/' ||
                           c == '.';
        if (plain) out += c;
    }
    out += '"';
    return out;
}

// The first check makes a second run in the same page do nothing, since the properties defined
// below cannot be redefined. The label marker stands without quotes because its replacement brings
// them. deliver walks a copy of the set, so a handler may unlisten while it runs, and one that
// throws does not stop the rest.
constexpr std::string_view bridge_body = R"js((function () {
  "use strict";
  if (window.__ZUVELO_IPC__) return;
  var listeners = new Map();
  function isBytes(value) {
    return value instanceof ArrayBuffer || ArrayBuffer.isView(value) ||
      (typeof Blob !== "undefined" && value instanceof Blob);
  }
  function invoke(command, args, options) {
    var headers = new Headers((options && options.headers) || {});
    var body;
    if (isBytes(args)) {
      body = args;
      headers.set("Content-Type", "application/octet-stream");
    } else {
      body = JSON.stringify(args === undefined ? {} : args);
      headers.set("Content-Type", "application/json");
    }
    return fetch("ipc://localhost/" + encodeURIComponent(command),
                 { method: "POST", body: body, headers: headers })
      .then(function (response) {
        return response.text().then(function (text) {
          var value = text === "" ? null : JSON.parse(text);
          if (response.ok) return value;
          throw value;
        });
      });
  }
  function listen(event, handler) {
    var set = listeners.get(event);
    if (!set) { set = new Set(); listeners.set(event, set); }
    // Registered before the call, so no event sent meanwhile is missed.
    var entry = { handler: handler };
    set.add(entry);
    return invoke("plugin:event|listen", { event: event }).then(function (id) {
      return function unlisten() {
        if (!set.delete(entry)) return Promise.resolve();
        return invoke("plugin:event|unlisten", { event: event, eventId: id })
          .then(function () {}, function () {});
      };
    }, function (failure) {
      set.delete(entry);
      throw failure;
    });
  }
  function deliver(event, payload) {
    var set = listeners.get(event);
    if (!set) return;
    Array.from(set).forEach(function (entry) {
      try { entry.handler(payload); } catch (e) { console.error(e); }
    });
  }
  Object.defineProperty(window, "__ZUVELO_WINDOW_LABEL__", {
    value: @LABEL@, writable: false, configurable: false, enumerable: false
  });
  Object.defineProperty(window, "__ZUVELO_IPC__", {
    value: Object.freeze({ label: @LABEL@, invoke: invoke, listen: listen }),
    writable: false, configurable: false, enumerable: false
  });
  // The interface's own command module may take event delivery over.
  window.__ZUVELO_EVENT__ = deliver;
})();
)js";

}  // namespace

std::string page_bridge_script(std::string_view label) {
    std::string script(bridge_body);
    const std::string quoted = js_string(label);
    for (auto at = script.find("@LABEL@"); at != std::string::npos;
         at = script.find("@LABEL@", at)) {
        // 7 is the length of "@LABEL@". The search goes on after the inserted text, and js_string
        // drops '@', so a label cannot bring in a new marker.
        script.replace(at, 7, quoted);
        at += quoted.size();
    }
    return script;
}

std::string event_delivery_script(std::string_view event, std::string_view payload_json) {
    std::string script = "window.__ZUVELO_EVENT__&&window.__ZUVELO_EVENT__(";
    script += js_string(event);
    script += ',';
    // Goes in unchanged, so it must be one complete JSON value.
    script += payload_json;
    script += ");";
    return script;
}

}  // namespace zl::platform
