#pragma once

#include "BenchSupport.h"

#include <QApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <map>
#include <string>
#include <vector>

// Runs every registered benchmark, printing Google Benchmark's own report on stdout as usual, and
// returns each benchmark's real time per iteration in seconds, one timing per repetition, by the name
// it was registered with. Unless the command line says otherwise, each benchmark is repeated seven
// times, its repetitions shuffled among the others', so that a median exists and ours and the
// reference meet the same load of a shared machine; a benchmark registered with its own count of
// repetitions keeps it.
inline std::map<std::string, std::vector<double>> vRunBenchmarksTimed(int *aArgc, char **aArgv)
{
    class TimesReporter : public benchmark::ConsoleReporter
    {
    public:
        void ReportRuns(const std::vector<Run> &aRuns) override
        {
            for (const Run &run : aRuns)
                if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0)
                    fTimes[run.run_name.function_name].push_back(run.real_accumulated_time / double(run.iterations));
            ConsoleReporter::ReportRuns(aRuns);
        }
        std::map<std::string, std::vector<double>> fTimes;
    };
    std::vector<char *> arguments(aArgv, aArgv + *aArgc);
    const auto given = [&](const char *aFlag) {
        return std::any_of(arguments.begin(), arguments.end(),
                           [&](const char *aArgument) { return std::string(aArgument).rfind(aFlag, 0) == 0; });
    };
    static char repetitions[] = "--benchmark_repetitions=7";
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    static char minTime[] = "--benchmark_min_time=0.2";
    if (!given("--benchmark_repetitions"))
        arguments.push_back(repetitions);
    if (!given("--benchmark_enable_random_interleaving"))
        arguments.push_back(interleaving);
    if (!given("--benchmark_min_time"))
        arguments.push_back(minTime);
    int count = int(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&count, arguments.data());
    TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.fTimes;
}

// Reports ours against the reference when both ran.
inline void vReportPair(const std::map<std::string, std::vector<double>> &aTimes, const std::string &aName,
                        const std::string &aOurs, const std::string &aReferenceName, const std::string &aReference,
                        const std::string &aNote = {})
{
    const auto ours = aTimes.find(aOurs);
    const auto reference = aTimes.find(aReference);
    if (ours != aTimes.end() && reference != aTimes.end())
        vReportRatio(aName, ours->second, aReferenceName, reference->second, aNote);
}

// Runs a reference program as a child process; true when it ran to the end and exited with 0.
inline bool vRunReferenceProgram(const QString &aProgram, const QStringList &aArguments, const QString &aFolder = {})
{
    QProcess process;
    if (!aFolder.isEmpty())
        process.setWorkingDirectory(aFolder);
    process.start(aProgram, aArguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// What a benchmark of widgets or files needs: an application on the offscreen platform and a scratch
// folder, removed at the end.
class TvBenchEnvironment
{
public:
    TvBenchEnvironment(int &aArgc, char **aArgv) : fApp(offscreen(aArgc), aArgv) {}
    QString Folder() const { return fFolder.path(); }

private:
    static int &offscreen(int &aArgc)
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return aArgc;
    }
    QApplication fApp;
    QTemporaryDir fFolder;
};
