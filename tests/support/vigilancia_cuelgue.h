#pragma once

namespace prueba {

// A test still running shortly before ctest's time limit ends it hangs: the
// stacks of its threads go to stderr (with gdb, where the computer has it),
// so that a hang seen once on a loaded machine says where it stood.
void VigilarCuelgue();

}  // namespace prueba
