// Test support: a call made in a child process under a time limit, so that a call that would
// block for ever fails its test instead of stopping the whole run.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>

namespace kyr::testing {

// Runs `call` in a forked child and gives what it returned; nothing when the child has not
// returned within `seconds` (it is then killed) or ended without an answer.
std::optional<uint32_t> CallWithTimeLimit(const std::function<uint32_t()>& call, int seconds = 20);

}  // namespace kyr::testing
