// Compiled with the include roots of the batch engine (as app/ and cli/ are): the library's
// internals are out of its reach, so this file must fail to compile.
#include "Vellix0816.h"
#include "pdf/security/VellixCipher.h"

int main() {
    return 0;
}
