/* Reset for a Cortex-M0: set up .data and .bss, then main. The vector table holds the
 * initial stack pointer and the reset handler; every other exception stops here. */
#include <stdint.h>

extern uint32_t _sidata[], _sdata[], _edata[], _sbss[], _ebss[], _estack[];
int main(void);
void reset_handler(void);

void reset_handler(void) {
    uint32_t *src = _sidata;
    for (uint32_t *dst = _sdata; dst < _edata;) *dst++ = *src++;
    for (uint32_t *dst = _sbss; dst < _ebss;) *dst++ = 0;
    main();
    for (;;) {
    }
}

static void stop(void) {
    for (;;) {
    }
}

__attribute__((section(".vectors"), used)) static void (*const vectors[16])(void) = {
    (void (*)(void))_estack, reset_handler, stop, stop, 0, 0, 0, 0, 0, 0, 0, stop, 0, 0, stop, stop,
};
