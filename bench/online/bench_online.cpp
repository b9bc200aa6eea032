// The online request layer's own cost: GetJson of a 1 KB JSON answer from a
// local cpp-httplib server, against a bare cpp-httplib GET of the same target
// from the same server, both with a fresh client and connection per request
// (as the request layer makes every request). Each iteration runs one of
// each, alternating which goes first, so load on the machine falls on both.
// `ratio` is our time per request over the reference's (goal at most 1.15);
// `ratio_cpu` the same over the calling thread's processor time, which a
// loaded machine disturbs far less; `ours_per_second` and
// `reference_per_second` are requests per second of wall time.
// `send_ratio` and `send_ratio_cpu` time the request alone (Send, without
// parsing the answer), which shows how much of the difference the JSON
// parse of the answer takes.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

#include "bench/rigs/thread_cpu_time.h"
#include "engine/online/http/http_online_provider.h"
#include "engine/online/private/http_online_provider_impl.h"

namespace {

using Clock = std::chrono::steady_clock;

using kavo::bench::ThreadCpuSeconds;

// 1 KB of JSON shaped like a typical service answer: a list of entries.
std::string AnswerBody() {
    std::string body = R"({"entries":[)";
    for (int i = 0; body.size() < 1024 - 40; ++i) {
        body += (i == 0 ? "" : ",") + std::string(R"({"uid":"user-)") + std::to_string(1000 + i) +
                R"(","score":)" + std::to_string(40 * i) + "}";
    }
    body += "],\"pad\":\"";
    body += std::string(1024 - 2 - body.size(), 'x');
    body += "\"}";
    return body;
}

void BM_GetJsonVsBareGet(benchmark::State& state) {
    const std::string body = AnswerBody();
    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(2); };
    server.Get("/v1/bench", [&body](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        state.SkipWithError("cannot listen on 127.0.0.1");
        return;
    }
    std::thread listener([&server] { server.listen_after_bind(); });

    kavo::online::HttpOnlineConfig config;
    config.url = "http://127.0.0.1:" + std::to_string(port);
    kavo::online::HttpOnlineProvider provider(config);
    kavo::online::HttpOnlineProvider::Impl& impl = provider.GetImpl();

    auto ours = [&] {
        const auto value = impl.GetJson("/bench");
        if (!value || !value->is_object()) {
            state.SkipWithError("GetJson failed");
        }
    };
    auto reference = [&] {
        httplib::Client client("127.0.0.1", port);
        client.set_keep_alive(false);
        const httplib::Result res = client.Get("/v1/bench");
        if (!res || res->status != 200 || res->body.size() != body.size()) {
            state.SkipWithError("bare GET failed");
        }
    };
    auto sendOnly = [&] {
        const kavo::online::HttpResult result = impl.Send("GET", "/bench", std::string(), "", std::string());
        if (!result.ok || result.body.size() != body.size()) {
            state.SkipWithError("Send failed");
        }
    };
    double oursWall = 0, refWall = 0, oursCpu = 0, refCpu = 0, sendWall = 0, sendCpu = 0;
    auto timed = [](auto&& fn, double& wall, double& cpu) {
        const double c0 = ThreadCpuSeconds();
        const auto t0 = Clock::now();
        fn();
        wall += std::chrono::duration<double>(Clock::now() - t0).count();
        cpu += ThreadCpuSeconds() - c0;
    };
    bool oursFirst = true;
    for (auto _ : state) {
        if (oursFirst) {
            timed(ours, oursWall, oursCpu);
            timed(reference, refWall, refCpu);
            timed(sendOnly, sendWall, sendCpu);
        } else {
            timed(sendOnly, sendWall, sendCpu);
            timed(reference, refWall, refCpu);
            timed(ours, oursWall, oursCpu);
        }
        oursFirst = !oursFirst;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ratio"] = refWall > 0 ? oursWall / refWall : 0;
    state.counters["ratio_cpu"] = refCpu > 0 ? oursCpu / refCpu : 0;
    state.counters["send_ratio"] = refWall > 0 ? sendWall / refWall : 0;
    state.counters["send_ratio_cpu"] = refCpu > 0 ? sendCpu / refCpu : 0;
    state.counters["ours_per_second"] = oursWall > 0 ? n / oursWall : 0;
    state.counters["reference_per_second"] = refWall > 0 ? n / refWall : 0;
    state.counters["answer_bytes"] = static_cast<double>(body.size());
    server.stop();
    listener.join();
}
BENCHMARK(BM_GetJsonVsBareGet)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
