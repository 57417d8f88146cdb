// Round trip of a light command over the browser-mode bridge: HTTP POST on loopback
// into the dispatcher and back, on one kept-alive connection.
#include <benchmark/benchmark.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <filesystem>
#include <thread>

#include "core/clock.hpp"
#include "core/folders.hpp"
#include "core/runtime.hpp"
#include "desktop/bridge/browser_mode.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/bridge/dispatch.hpp"
#include "desktop/bridge/permissions.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/startup/commands.hpp"
#include "desktop/startup/setup.hpp"
#include "desktop/startup/startup.hpp"

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;

// Times one small command sent as a POST over loopback to a bridge that a second thread serves,
// while the benchmark thread plays the client. The app is built on a temporary folder, the bridge
// is bound, and only then are its port, origin and token read for the request. Socket and request
// are made once, so the timed loop holds just the write and the read of the answer.
void BM_LightCommandRoundTrip(benchmark::State& state) {
    const auto root = std::filesystem::temp_directory_path() / "zl-bridge-bench";
    std::filesystem::remove_all(root);
    zl::core::RealClock clock;
    zl::app::AppContext app(clock, zl::core::Folders::under(root));
    zl::core::Runtime runtime(clock);
    app.set_runtime(&runtime);
    zl::app::manage_startup_states(app);
    zl::app::CommandTable commands{zl::app::command_specs()};
    zl::app::register_app_commands(commands, app);
    const auto permissions = zl::app::build_permission_tables(zl::app::command_specs());
    auto bridge = zl::app::BrowserBridge::bind(app, {});
    // The short circuit means setup_app runs only after a successful bind. Returning here comes
    // before the server thread exists, so there is nothing to join.
    if (!bridge.ok() || !zl::app::setup_app(app, {}).ok()) {
        state.SkipWithError("the bridge did not start");
        return;
    }
    zl::app::DispatchOptions options;
    options.own_origins.push_back((*bridge)->origin());
    zl::app::Dispatcher dispatcher(commands, permissions, app.states(), app.events(),
                                   runtime.executor(), options);
    std::thread server([&] { (*bridge)->serve(dispatcher); });

    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), (*bridge)->port()});
    http::request<http::string_body> request{http::verb::post, "/ipc/notices_list", 11};
    request.set(http::field::host, "127.0.0.1:" + std::to_string((*bridge)->port()));
    request.set(http::field::authorization, "Bearer " + (*bridge)->token());
    request.set(http::field::origin, (*bridge)->origin());
    request.set(http::field::content_type, "application/json");
    request.keep_alive(true);
    request.body() = "{}";
    // Has to follow the body, because it derives Content-Length from it: 2 for "{}".
    request.prepare_payload();
    // Lives outside the loop because a read may take in more bytes than one response needs, and
    // the next read must find them.
    boost::beast::flat_buffer buffer;

    for (auto _ : state) {
        http::write(socket, request);
        http::response<http::string_body> response;
        http::read(socket, buffer, response);
        if (response.result() != http::status::ok) {
            state.SkipWithError("the command failed");
            break;
        }
        benchmark::DoNotOptimize(response.body().data());
    }

    boost::system::error_code ignored;
    // The overload with an error code does not throw if the peer has already closed; an exception
    // here would destroy a joinable thread and terminate the process.
    socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    (*bridge)->stop();
    // The thread uses the dispatcher by reference, so it has to end before the locals go.
    server.join();
    runtime.shutdown();
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_LightCommandRoundTrip)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
