#pragma once

// Retrying a file operation that another program may briefly block.

#include <chrono>

namespace foundation {

enum class AttemptOutcome { done, blocked, failed };

// How long to keep trying: `attempts` tries with `pause` between them, about a
// second in all by default.
struct RetryBudget {
  int attempts = 20;
  std::chrono::milliseconds pause{50};
};

// Calls `attempt` until it reports done or failed, or until the budget is spent
// while it keeps reporting blocked; `wait(pause)` runs between tries. Returns
// the last outcome.
template <class Attempt, class Wait>
AttemptOutcome retry_while_blocked(Attempt&& attempt, Wait&& wait, RetryBudget budget = {}) {
  AttemptOutcome outcome = AttemptOutcome::blocked;
  for (int tried = 0; tried < budget.attempts; ++tried) {
    if (tried > 0) {
      wait(budget.pause);
    }
    outcome = attempt();
    if (outcome != AttemptOutcome::blocked) {
      break;
    }
  }
  return outcome;
}

}  // namespace foundation
