#pragma once

#include "persistence/vekExceptions.h"

#include <gtest/gtest.h>

#include <functional>

// Expects the call to raise an EvException carrying exactly this message.
inline void expectMessage(const std::function<void()> &aCall, const char *aMessage)
{
    try {
        aCall();
        ADD_FAILURE() << "no exception, expected " << aMessage;
    } catch (const EvException &e) {
        EXPECT_EQ(e.Message(), QString::fromLatin1(aMessage));
    }
}
