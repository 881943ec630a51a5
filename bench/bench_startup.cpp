// Start-up of the real program. Run in Release: build-release/bench/bench_startup
//
// StartUp: from starting the program to its main window painted for the first time, with the
// preferences window open (start-up opens it) and no card (no driver library in the program
// folder, so the card-not-found notice is up as well). The program is vantrel_startup_probe
// beside this one: the shipped program's start-up code, ending right after that first
// paint. It is started afresh for every iteration, on the offscreen platform, with a home,
// settings and data folder of its own. The time is the wall time from the spawn to its end.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

std::string programPath()
{
    return QDir(QCoreApplication::applicationDirPath())
        .absoluteFilePath(QStringLiteral("vantrel_startup_probe"))
        .toStdString();
}

void BM_StartUp(benchmark::State &state)
{
    const std::string program = programPath();
    if (!QFileInfo(QString::fromStdString(program)).isExecutable()) {
        state.SkipWithError("no vantrel_startup_probe beside the benchmarks");
        return;
    }
    QTemporaryDir home;
    const std::string h = home.path().toStdString();
    std::vector<std::string> env = {"HOME=" + h, "XDG_CONFIG_HOME=" + h + "/config",
                                    "XDG_DATA_HOME=" + h + "/data", "XDG_RUNTIME_DIR=" + h,
                                    "QT_QPA_PLATFORM=offscreen"};
    for (char **e = environ; *e; ++e) {
        const std::string kept(*e);
        if (kept.rfind("PATH=", 0) == 0 || kept.rfind("LANG=", 0) == 0)
            env.push_back(kept);
    }
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = program;
    char *argv[] = {arg0.data(), nullptr};

    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
            state.SkipWithError("cannot start vantrel_startup_probe");
            return;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("vantrel_startup_probe did not end after its first paint");
            return;
        }
        state.SetIterationTime(took.count());
    }
}
BENCHMARK(BM_StartUp)
    ->Iterations(20)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv); // the program's folder
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
