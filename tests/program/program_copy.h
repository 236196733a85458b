// The built program placed in a folder of its own, where it reads its
// settings beside itself, as the program tests start it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// A hard link of the built program at path, or a copy where links cannot
// be made (another file system).
inline ::testing::AssertionResult placeProgram(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_hard_link(ZOR_PROGRAM, path, ec);
    if (!ec) return ::testing::AssertionSuccess();
    ec.clear();
    fs::copy_file(ZOR_PROGRAM, path, ec);
    if (ec) return ::testing::AssertionFailure() << "can't copy the program to " << path << ": " << ec.message();
    fs::permissions(path, fs::perms::owner_all, ec);
    if (ec) return ::testing::AssertionFailure() << "can't make " << path << " runnable: " << ec.message();
    return ::testing::AssertionSuccess();
}
