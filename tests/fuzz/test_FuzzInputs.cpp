#include "FuzzTargets.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Every committed input of every fuzz target, the seeds and what fuzzing once found, goes through
// its target again: a fault found once stays mended. A target ends the process on a fault, so a
// failing input shows as this test crashing, with the target's message above it.
class FuzzInputs : public ::testing::TestWithParam<TvFuzzTarget>
{
};

QStringList inputsOf(const char *aTarget, const char *aFolder)
{
    const QDir folder(QStringLiteral(KESTRANE_FUZZ_INPUTS "/%1/%2").arg(QString::fromUtf8(aFolder), QString::fromUtf8(aTarget)));
    QStringList files;
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden, QDir::Name))
        files << folder.filePath(name);
    return files;
}

TEST_P(FuzzInputs, EveryCommittedInputPassesItsTarget)
{
    const TvFuzzTarget target = GetParam();
    const QStringList seeds = inputsOf(target.fName, "corpus");
    EXPECT_FALSE(seeds.isEmpty()) << "a target without seeds starts from nothing";
    for (const QString &input : seeds + inputsOf(target.fName, "crashes")) {
        SCOPED_TRACE(input.toStdString());
        QFile file(input);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_EQ(target.fEntry(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzInputs, ::testing::ValuesIn(cFuzzTargets, cFuzzTargets + cFuzzTargetCount),
                         [](const auto &aInfo) {
                             std::string name = aInfo.param.fName;
                             std::erase(name, '-');
                             return name;
                         });

} // namespace
