#pragma once

// Declared here so that a header naming tasks need not pull in Asio; a file that writes a
// coroutine includes <boost/asio/awaitable.hpp> itself.
namespace boost::asio {
class any_io_executor;
template <typename T, typename Executor>
class awaitable;
}  // namespace boost::asio

namespace zl::app {

// The one coroutine type of the program: every command, background task and the steps they
// await. The same type as the libraries' core::Task.
template <class T = void>
using Task = boost::asio::awaitable<T, boost::asio::any_io_executor>;

}  // namespace zl::app
