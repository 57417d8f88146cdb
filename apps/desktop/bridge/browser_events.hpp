#pragma once

#include "desktop/context/task.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace zl::app {

class EventHub;

// Serves one page's event socket on the connection whose upgrade request the router let
// through: the handshake, then every event for the window "main" as {"event","payload"}
// text messages until the page goes away. Attached to `hub` before the handshake answer goes
// out, detached however it ends.
Task<void> serve_event_socket(EventHub& hub, boost::beast::tcp_stream stream,
                              boost::beast::http::request<boost::beast::http::string_body> request);

}  // namespace zl::app
