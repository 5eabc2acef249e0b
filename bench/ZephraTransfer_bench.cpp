// A 200 MB binary STL up to and down from the fake cloud platform (cpp-httplib's HTTPS server
// on 127.0.0.1, in a child process so that its copies of the file do not count here), once
// through the cloud client and once through the curl program with the same request. Counters:
// MB/s, and peak_MB, the growth of this process's resident set over the file it holds. The
// budget: the client within 1.5 times curl's time, its peak below twice the file. Run it whole:
// the downloads fetch the file the first upload stored.
#include "bench/BenchMemory.h"
#include "foundation/Stream.h"
#include "network/ZephraClient.h"
#include "tests/common/FakeZephraPlatform.h"

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int64_t FileBytes = 200 * 1024 * 1024;

// Child stays -1 until StartPlatform has forked; main checks this before it signals the process.
struct TPlatformProcess {
  pid_t Child = -1;
  int Port = 0;
  std::string CAFile;
  std::string PartFile;
};

TPlatformProcess& Platform() {
  static TPlatformProcess platform;
  return platform;
}

// The platform serves in a child forked before any thread starts; the port comes back through
// a pipe.
void StartPlatform() {
  TPlatformProcess& platform = Platform();
  platform.CAFile = BenchFolder() + "zephra_bench_ca.pem";
  platform.PartFile = BenchFolder() + "zephra_bench_part.stl";
  {
    // The enclosing block frees this buffer before the fork, so neither process carries it. The
    // count at offset 80 is (209,715,200 - 84) / 50 = 4,194,302 whole facets, with 16 bytes left
    // over at the end.
    std::string part(static_cast<size_t>(FileBytes), '\0');
    const uint32_t triangles = static_cast<uint32_t>((FileBytes - 84) / 50);
    std::memcpy(part.data() + 80, &triangles, 4);
    for (size_t i = 84; i < part.size(); ++i) part[i] = static_cast<char>(i * 31);
    std::ofstream(platform.PartFile, std::ios::binary).write(part.data(), FileBytes);
  }
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) std::abort();
  platform.Child = fork();
  if (platform.Child == 0) {
    close(pipeEnds[0]);
    TTestCertificate certificate;
    // The certificate is saved before the port is sent, so the CA file is in place once the parent
    // has the port.
    certificate.Save(platform.CAFile);
    TFakeZephraPlatform server(certificate);
    server.AddAsset(1, "Bench");
    // The last colon is the one before the port, not the one after the scheme; stoi stops at the
    // first character that is not a digit.
    const int port = std::stoi(server.ApiBase().substr(server.ApiBase().rfind(':') + 1));
    if (write(pipeEnds[1], &port, sizeof port) != sizeof port) _exit(1);
    // Sleeps while the server answers, until main's SIGTERM ends the process. Leaving through
    // _exit, here and above, skips the exit handlers copied from the parent.
    pause();
    _exit(0);
  }
  // With its own write end closed, the parent reads end-of-file if the child dies before sending
  // the port, and aborts instead of waiting forever.
  close(pipeEnds[1]);
  if (read(pipeEnds[0], &platform.Port, sizeof platform.Port) != sizeof platform.Port)
    std::abort();
  close(pipeEnds[0]);
}

std::string ApiBase() { return "https://127.0.0.1:" + std::to_string(Platform().Port); }

std::unique_ptr<TZephraClient> LoggedInClient() {
  TZephraPlatform settings;
  settings.ApiBase = ApiBase();
  settings.ClientId = "bench";
  settings.CAFile = Platform().CAFile;
  settings.CacheFileName = BenchFolder() + "zephra_bench_no_cache.xml";
  auto client = std::make_unique<TZephraClient>(settings, nullptr, nullptr, "", "");
  // The fake platform's own token is handed over directly, in place of a login.
  client->OnAccessTokenReceived(TFakeZephraPlatform::Token);
  return client;
}

// Runs curl without a shell, so characters such as ; and & in the arguments need no quoting. argv
// points into the strings of arguments, which must live until the spawn. True only for a normal
// exit with code 0; a signal or a failed start gives false.
bool RunCurl(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, "curl", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> CurlBase() {
  // -f turns HTTP errors into a non-zero exit code, which RunCurl reports as failure.
  return {"curl", "-s", "-f", "-o", "/dev/null", "--cacert", Platform().CAFile, "-H",
          std::string("Authorization: Bearer ") + TFakeZephraPlatform::Token};
}

void Finish(benchmark::State& state, int64_t peakKiB) {
  // The library multiplies this by the iterations and divides by the time: 3 transfers of 209.7 MB
  // in 1.5 s show about 419 MB/s.
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(FileBytes) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_MB"] = static_cast<double>(peakKiB) / 1024.0;
}

void BM_ZephraClientUpload(benchmark::State& state) {
  auto client = LoggedInClient();
  TMemoryStream stream;
  {
    std::ifstream file(Platform().PartFile, std::ios::binary);
    stream.SetSize(FileBytes);
    file.read(reinterpret_cast<char*>(stream.GetMemory()), FileBytes);
  }
  int64_t peak = 0;
  for (auto _ : state) {
    ResetPeak();
    // The stream already holds the file here, so only growth beyond it counts; the largest
    // iteration is kept.
    const int64_t before = StatusKiB("VmRSS");
    if (!client->UploadFile(stream, "part.stl", false)) state.SkipWithError("upload failed");
    peak = std::max(peak, StatusKiB("VmHWM") - before);
  }
  Finish(state, peak);
}
BENCHMARK(BM_ZephraClientUpload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CurlUpload(benchmark::State& state) {
  std::vector<std::string> arguments = CurlBase();
  for (const char* field : {"public=false", "unzip=false", "filename=part.stl"})
    arguments.insert(arguments.end(), {"-F", field});
  arguments.insert(arguments.end(),
                   {"-F", "file=@" + Platform().PartFile + ";type=application/octet-stream",
                    ApiBase() + "/api/v1/files/upload?unzip=false&filename=part.stl&public=false"});
  for (auto _ : state)
    if (!RunCurl(arguments)) state.SkipWithError("curl failed");
  // curl's memory belongs to another process, so no peak is measured and 0 is reported.
  Finish(state, 0);
}
BENCHMARK(BM_CurlUpload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ZephraClientDownload(benchmark::State& state) {
  auto client = LoggedInClient();
  int64_t peak = 0;
  for (auto _ : state) {
    // The target starts empty in each iteration, so the growth includes the downloaded file
    // itself.
    TMemoryStream target;
    ResetPeak();
    const int64_t before = StatusKiB("VmRSS");
    if (!client->DownloadFile(1000, 1, target)) state.SkipWithError("download failed");
    peak = std::max(peak, StatusKiB("VmHWM") - before);
  }
  Finish(state, peak);
}
BENCHMARK(BM_ZephraClientDownload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CurlDownload(benchmark::State& state) {
  std::vector<std::string> arguments = CurlBase();
  arguments.push_back(ApiBase() + "/api/v1/files/download?file_ids=1000&asset_id=1");
  for (auto _ : state)
    if (!RunCurl(arguments)) state.SkipWithError("curl failed");
  Finish(state, 0);
}
BENCHMARK(BM_CurlDownload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Listing the benchmarks needs no platform.
  bool listing = false;
  // Checked before Initialize, which removes the flags it recognises from argv. The prefix match
  // also accepts the form with =true.
  for (int i = 1; i < argc; ++i)
    listing = listing || std::string(argv[i]).rfind("--benchmark_list_tests", 0) == 0;
  benchmark::Initialize(&argc, argv);
  if (!listing) StartPlatform();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Without a platform Child is -1, and kill with -1 would signal every process this one has
  // permission to signal. waitpid then reaps the child.
  if (Platform().Child > 0) {
    kill(Platform().Child, SIGTERM);
    waitpid(Platform().Child, nullptr, 0);
  }
  return 0;
}
