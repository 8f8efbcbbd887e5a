#pragma once

namespace selvara {
// The start-up steps in their order, inside one error scope; returns the
// process's exit code. Each platform's entry calls it once, after its own
// start-up work.
int RunProgram();
}  // namespace selvara
