// Replays every saved input of every fuzz target: the regression cases of faults found by
// fuzzing and a small seed corpus, under tests/fuzz/corpus/<target>/. A target that crashes,
// traps or trips a sanitizer on one of them fails the run; a target without saved inputs
// fails too, so that none is left out by accident.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FuzzTarget.h"

namespace {

std::map<std::string, lwfuzz::TargetFn>& Targets()
{
    static std::map<std::string, lwfuzz::TargetFn> targets;
    return targets;
}

std::vector<std::string> TargetNames()
{
    std::vector<std::string> names;
    for (const auto& entry : Targets())
        names.push_back(entry.first);
    return names;
}

std::filesystem::path CorpusFolder(const std::string& name)
{
    return std::filesystem::path(LW_TEST_DATA_DIR).parent_path() / "corpus" / name;
}

std::vector<unsigned char> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>());
}

class FuzzReplay : public testing::TestWithParam<std::string> {};

TEST_P(FuzzReplay, SavedInputsRunClean)
{
    const std::string name = GetParam();
    const std::filesystem::path folder = CorpusFolder(name);
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << "no saved inputs in " << folder;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty()) << "no saved inputs in " << folder;
    const lwfuzz::TargetFn target = Targets()[name];
    for (const std::filesystem::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::vector<unsigned char> bytes = ReadFile(file);
        // A copy of exactly the file's size, so that a read past the end is caught.
        std::vector<uint8_t> input(bytes.begin(), bytes.end());
        target(input.empty() ? nullptr : input.data(), input.size());
    }
}

// The targets register themselves while the program starts; the list is taken when the
// tests are set up, after that.
INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, testing::ValuesIn(TargetNames()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(FuzzReplayTargets, EveryTargetIsRegistered)
{
    EXPECT_FALSE(Targets().empty());
}

} // namespace

bool lwfuzz::Register(const char* name, TargetFn fn)
{
    Targets()[name] = fn;
    return true;
}
