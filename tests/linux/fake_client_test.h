// A fixture for tests of code that uses the program's globals: each test
// starts them afresh (empty history, running, needRedraw clear) and puts a
// FakeClient in place of the real client.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "linux/shared_state.h"
#include "tests/linux/fake_client.h"

class FakeClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto owned = std::make_unique<FakeClient>();
        fake = owned.get();
        client = std::move(owned);
        clearHistory();
        running = true;
        needRedraw = false;
    }
    void TearDown() override {
        client.reset();
        running = true;
    }

    FakeClient* fake = nullptr;
};
