// Parameter files: the 95 bytes of a block and nothing else; reading overlays at most 95 bytes
// and refuses what isn't a regular file instead of waiting on it.
#include "coretest.h"
#include "parameterfile.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace servoprog;
using namespace servoprog::coretest;

namespace {

// Each byte holds its index plus one (1, 2, 3, ...), so the bytes are distinct and any byte a load
// overwrites or leaves alone can be told apart from the file's bytes.
ServoParams counting() {
    ServoParams block{};
    std::iota(block.begin(), block.end(), std::uint8_t(1));
    return block;
}

TEST(ParameterFile, BytesAreTheBlockAlone) {
    const ServoParams block = counting();
    const std::vector<std::uint8_t> bytes = parameterFileBytes(block);
    // The file is compared with the block's bytes in order, so any header, trailer or padding
    // would fail the test.
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(block.begin(), block.end()));
}

TEST(ParameterFile, LoadingOverlaysAtMost95Bytes) {
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char* name;
        std::size_t size;
    } cases[] = {{"empty", 0}, {"short", 10}, {"whole", 95}, {"long", 300}};
    for (const auto& c : cases) {
        // File bytes are 0xA0 plus their index, which never equals counting()'s index plus one at
        // any position of the block, so each compared byte shows which source it came from.
        Bytes file(c.size);
        for (std::size_t i = 0; i < c.size; ++i)
            file[i] = std::uint8_t(0xA0 + i);
        const std::string path = dir.filePath(c.name);
        ASSERT_TRUE(writeBytes(path, file));
        ServoParams block = counting();
        std::string error;
        ASSERT_TRUE(loadParameterFile(path, block, &error)) << error;
        for (std::size_t i = 0; i < block.size(); ++i) {
            // A byte comes from the file if the file reaches it, and otherwise keeps counting()'s
            // value. For example, the 10-byte "short" file sets bytes 0 to 9 to 0xA0 to 0xA9 and
            // leaves byte 10 at 11. The 300-byte file still loads.
            const std::uint8_t expected = i < c.size ? std::uint8_t(0xA0 + i) : counting()[i];
            ASSERT_EQ(block[i], expected) << c.name << " byte " << i;
        }
    }
}

TEST(ParameterFile, WhatCantBeReadLeavesTheBlockAndSaysWhy) {
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string fifo = dir.filePath("pipe");
    // The pipe exists but is not a regular file, and it has no writer, so the loader has to refuse
    // it rather than block on the read.
    ASSERT_TRUE(makeFifo(fifo));
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {dir.filePath("missing.svo"),
         "Can't open file \"" + dir.filePath("missing.svo") + "\": No such file or directory"},
        {dir.path(), "Can't open file \"" + dir.path() + "\": file to open is a directory"},
        // Nobody writes into the pipe: reading it would wait for ever.
        {fifo, "Can't open file \"" + fifo + "\": not a regular file"},
    };
    for (const auto& c : cases) {
        ServoParams block = counting();
        std::string error;
        EXPECT_FALSE(loadParameterFile(c.path, block, &error)) << c.path;
        EXPECT_EQ(error, c.error);
        // A failed load must leave every byte as counting() set it, so a partial overwrite would
        // show here.
        EXPECT_EQ(block, counting()) << c.path;
    }
}

} // namespace
