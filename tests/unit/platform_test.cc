#include "platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "failures.h"
#include "test_files.h"

namespace qlx {
namespace {

TEST(Platform, MemoryRoomIsKnownAndTheHoldIsGivenUp) {
  const std::unique_ptr<platform::MemoryLimits> limits = platform::FindMemoryLimits();
  const platform::MemoryRoom room = limits->Room();
  EXPECT_GT(std::min({room.physical, room.group_room, room.process_room}), std::uint64_t{16} << 20);
  bool had_in_time = false;
  const platform::Handle hold = limits->TakeHold(std::chrono::milliseconds{100}, had_in_time);
  EXPECT_TRUE(had_in_time);
  platform::ReleaseMemoryBudget(hold);
  // Given up: the next run's hold does not wait for it.
  const platform::Handle again = limits->TakeHold(std::chrono::milliseconds{100}, had_in_time);
  EXPECT_TRUE(had_in_time);
  platform::ReleaseMemoryBudget(again);
}

// An input opened anew for a reader reads the same bytes through an open file of its own, where
// the system gives one.
TEST(Platform, InputReopenedForAReader) {
  const auto path = testing::ScratchPath("reopened.qlx");
  std::ofstream(path, std::ios::binary) << "0123456789";
  const platform::Handle input = platform::OpenInput(path.string(), path.string());
  const platform::Handle reader = platform::ReopenForReading(input);
  if (reader != platform::kNoHandle) {
    EXPECT_NE(reader, input);
    char bytes[4];
    EXPECT_EQ(platform::ReadAt(reader, bytes, 4, 6), 4u);
    EXPECT_EQ(std::string(bytes, 4), "6789");
    platform::CloseInput(reader);
  }
  platform::CloseInput(input);
  std::filesystem::remove(path);
}

// A thread that avoids the processor it runs on moves off it, where another is allowed to it.
TEST(Platform, ThreadMovesOffAnAvoidedProcessor) {
  int before = -1;
  int after = -1;
  bool avoided = false;
  std::thread([&] {
    before = platform::CurrentProcessor();
    avoided = platform::AvoidProcessor(before);
    after = platform::CurrentProcessor();
  }).join();
  if (before < 0) GTEST_SKIP() << "the system does not tell which processor a thread runs on";
  EXPECT_EQ(avoided, platform::ProcessorCount() > 1);
  if (avoided) {
    EXPECT_NE(after, before);
  }
  EXPECT_FALSE(platform::AvoidProcessor(-1));
}

// A brief wait ends by itself, with no wake and its word unchanged, where the system says brief
// waits do; elsewhere it ends with a wake.
TEST(Platform, BriefWaitEndsUnwoken) {
  std::atomic<std::uint32_t> word{0};
  std::atomic<bool> ended{false};
  std::thread waiter([&] {
    platform::WaitBrieflyWhile(word, 0);
    ended = true;
  });
  if (platform::BriefWaitsEnd()) {
    for (int i = 0; i < 1000 && !ended; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ended) << "a brief wait lasted 10 s";
  }
  while (!ended) {
    word = 1;
    platform::WakeAll(word);
    std::this_thread::yield();
  }
  waiter.join();
  if (!platform::BriefWaitsEnd()) GTEST_SKIP() << "brief waits here end with a wake only";
}

// Pieces reach the file in order, whole and empty ones alike, whether they fit one write
// together or, longer in all, go out one by one.
TEST(Platform, PiecesAreWrittenInOrder) {
  const std::size_t size = platform::WriteSize();
  const std::size_t third = size / 3;
  std::string text(2 * size + size / 2, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 23);
  const char* at = text.data();
  const platform::Piece one_write[] = {
      {at, 1}, {at + 1, 0}, {at + 1, third}, {at + 1 + third, size - 1 - third}};
  const platform::Piece alone[] = {{at + size, third}};
  const platform::Piece more_than_a_write[] = {{at + size + third, size},
                                               {at + 2 * size + third, 0},
                                               {at + 2 * size + third, size / 2 - third}};
  const auto path = testing::ScratchPath("pieces.csv");
  const platform::Handle csv = platform::CreateOutput(path.string());
  platform::WritePieces(csv, one_write, std::size(one_write));
  platform::WritePieces(csv, alone, std::size(alone));
  platform::WritePieces(csv, more_than_a_write, std::size(more_than_a_write));
  platform::Close(csv);
  EXPECT_TRUE(testing::ReadFile(path) == text);
  std::filesystem::remove(path);
}

// A watched input is refused while any handle may write it; once watched, a writer that only
// opens it, writing nothing and moving no time, is kept off (Windows' sharing), or let through
// at once and shows as a change (a lease).
TEST(Platform, WatchedInputIsKeptFromWriters) {
  const auto path = testing::ScratchPath("watched.qlx");
  std::ofstream writer(path, std::ios::binary);
  writer << std::string(4096, 'x') << std::flush;
  const platform::Handle input = platform::OpenInput(path.string(), path.string());
  std::unique_ptr<platform::WatchedInput> watched;
  try {
    watched = platform::WatchInput(input, 4096);
  } catch (const EInOutError& failure) {
    EXPECT_EQ(failure.ErrorCode(), kSharingViolation);
  }
  writer.close();
  const bool refused_while_written = watched == nullptr;
  watched.reset();
  watched = platform::WatchInput(input, 4096);
  platform::CloseInput(input);
  if (watched == nullptr || !refused_while_written) {
    std::filesystem::remove(path);
    GTEST_SKIP() << "no watch of writers on this system or file system";
  }
  EXPECT_FALSE(watched->Changed());
  char bytes[16];
  EXPECT_EQ(watched->Read(bytes, sizeof bytes, 4090), 6u);
  bool writer_opened = false;
  std::thread([&] {
    writer_opened = std::ofstream(path, std::ios::binary | std::ios::app).is_open();
  }).join();
  EXPECT_TRUE(!writer_opened || watched->Changed()) << "a writer let in unseen";
  watched->Close();
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace qlx
