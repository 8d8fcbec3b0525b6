// The released windows a driver gathers before the source gives their memory back, and
// what the live windows leave of them.
#include "kestrin/release_batch.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kestrin::AddressSpan;
using kestrin::kKeptBytes;
using kestrin::kReleaseBatchBytes;
using kestrin::ReleaseBatch;

constexpr uint64_t kWindow = 0x10000;
// A span that holds the kept bytes and a batch.
constexpr uint64_t kFull = kKeptBytes + kReleaseBatchBytes;

TEST(ReleaseBatch, GathersWindowsThatMeetAndGivesBackWhatLiesBeyondTheKeptBytesAFewMbAtATime) {
  struct Row {
    const char* name;
    std::vector<AddressSpan> windows;
    std::vector<AddressSpan> given_back;  // by each window in turn; empty for none
  } rows[] = {
      {"one window waits", {{0, kWindow}}, {{}}},
      {"overlapping windows of a search wait together",
       {{0, kWindow}, {0xFFF0, 0xFFF0 + kWindow}},
       {{}, {}}},
      {"a window elsewhere gives back what was gathered",
       {{0, kWindow}, {0x10000, 0x20000}, {0x900000, 0x910000}},
       {{}, {}, {0, 0x20000}}},
      {"a window that meets the gathered ones from below joins them",
       {{0x50000, 0x60000}, {0x40000, 0x50000}, {0x900000, 0x910000}},
       {{}, {}, {0x40000, 0x60000}}},
      {"upwards, a span that reaches the kept bytes and a batch gives back its lowest batch",
       {{0, kFull - kWindow}, {kFull - kWindow, kFull}, {kFull, kFull + kWindow}},
       {{}, {0, kReleaseBatchBytes}, {}}},
      {"downwards, its highest",
       {{kWindow, kFull + kWindow}, {0, kWindow}, {0, 0x100}},
       {{}, {kKeptBytes, kFull + kWindow}, {}}},
      {"upwards, the cut moves down to a large page's edge",
       {{0x30000, 0x40000}, {0x40000, kFull + 0x50000}},
       {{}, {0x30000, kReleaseBatchBytes}}},
      {"downwards, up to one",
       {{0x50000 + kWindow, kFull + 0x70000}, {0x50000, 0x50000 + kWindow}},
       {{}, {kKeptBytes + kestrin::kReleaseAlignBytes, kFull + 0x70000}}},
      {"a window inside the kept ones, as a search of them again, gives back nothing",
       {{0, kKeptBytes}, {0, kWindow}, {kWindow, 2 * kWindow}},
       {{}, {}, {}}},
  };
  for (const Row& row : rows) {
    ReleaseBatch batch;
    for (size_t i = 0; i < row.windows.size(); ++i) {
      EXPECT_EQ(batch.Add(row.windows[i]), row.given_back[i]) << row.name << ", window " << i;
    }
  }
}

TEST(ReleaseBatch, WhatLiveWindowsCoverIsLeftOut) {
  struct Row {
    const char* name;
    AddressSpan span;
    std::vector<AddressSpan> live;
    std::vector<AddressSpan> parts;
  } rows[] = {
      {"nothing live", {0, 0x100000}, {}, {{0, 0x100000}}},
      {"live elsewhere",
       {0x10000, 0x20000},
       {{0x50000, 0x60000}, {0, 0x10000}},
       {{0x10000, 0x20000}}},
      {"live across the start", {0x10000, 0x40000}, {{0x8000, 0x18000}}, {{0x18000, 0x40000}}},
      {"live across the end", {0x10000, 0x40000}, {{0x38000, 0x48000}}, {{0x10000, 0x38000}}},
      {"two live inside, out of order",
       {0, 0x100000},
       {{0x80000, 0x90000}, {0x20000, 0x30000}},
       {{0, 0x20000}, {0x30000, 0x80000}, {0x90000, 0x100000}}},
      {"overlapping live windows", {0, 0x100000}, {{0x20000, 0x30000}, {0x28000, 0x38000}},
       {{0, 0x20000}, {0x38000, 0x100000}}},
      {"covered whole", {0x10000, 0x20000}, {{0x8000, 0x28000}}, {}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(kestrin::Uncovered(row.span, row.live), row.parts) << row.name;
  }
}

}  // namespace
