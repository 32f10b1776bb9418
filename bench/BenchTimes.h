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
// returns each benchmark's real time per iteration in seconds, by the name it was registered with.
inline std::map<std::string, double> vRunBenchmarksTimed(int *aArgc, char **aArgv)
{
    class TimesReporter : public benchmark::ConsoleReporter
    {
    public:
        void ReportRuns(const std::vector<Run> &aRuns) override
        {
            for (const Run &run : aRuns)
                if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0)
                    fTimes[run.run_name.function_name] = run.real_accumulated_time / double(run.iterations);
            ConsoleReporter::ReportRuns(aRuns);
        }
        std::map<std::string, double> fTimes;
    };
    benchmark::Initialize(aArgc, aArgv);
    TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.fTimes;
}

// Reports ours against the reference when both ran.
inline void vReportPair(const std::map<std::string, double> &aTimes, const std::string &aName, const std::string &aOurs,
                        const std::string &aReferenceName, const std::string &aReference)
{
    const auto ours = aTimes.find(aOurs);
    const auto reference = aTimes.find(aReference);
    if (ours != aTimes.end() && reference != aTimes.end())
        vReportRatio(aName, ours->second, aReferenceName, reference->second);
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
