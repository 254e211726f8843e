// orvanel-run: the headless runner. It drives the machine the way the
// desktop program does — reset, then the emulation thread — and stops the
// thread at an exact cycle so that every run repeats exactly.
#include "core/machine.h"
#include "headless/capture.h"
#include "headless/runner.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    RunnerOptions options;
    CLI::App app{"Headless runner of the Orvanel C64 emulator"};
    app.add_option("--rom-dir", options.romDir, "Directory with the ROM images (default: .)");
    app.add_option("--cycles", options.cyclesText, "Machine cycles to run after the reset");
    app.add_option("--frames", options.framesText, "Frames of 19 656 cycles to run (default 150)");
    app.add_option("--load-bin", options.loadBins, "FILE@ADDR: raw bytes into C64 RAM");
    app.add_option("--poke", options.pokes, "ADDR=VALUE: a write through the C64 memory map");
    app.add_option("--pc", options.pcText, "Set the C64 CPU's program counter");
    app.add_flag("--until-jam", options.untilJam, "Stop when the CPU jumps to its own address");
    app.add_flag("--exit-on-d7ff", options.exitOnD7ff, "A write to $D7FF ends the run (exit code)");
    app.add_flag("--print-cpu", options.printCpu, "Print the CPU registers at the end");
    app.add_flag("--screen-text", options.screenText, "Print the 40 x 25 text screen at the end");
    app.add_option("--screenshot", options.screenshot, "Write the last finished frame as PNG");
    app.add_option("--audio", options.audio, "Write every sound block as a WAV file");
    app.add_option("--key-text", options.keyText, "Type this text through the keyboard");
    app.add_option("--autostart", options.autostart, "Auto Load a PRG, P00, T64 or D64 file");
    app.add_option("--mount", options.mount, "Insert a D64 image without reset");
    app.add_option("--save-state", options.saveState,
                   "FILE: write the machine's state (.ovs) at the end of the run");
    app.add_option("--load-state", options.loadState,
                   "FILE: start from a saved state (.ovs) instead of the reset");
    app.add_option("--monitor", options.monitorScript,
                   "FILE: monitor commands run at the start (breakpoints, g, z, n, x, ...)");
    app.add_option("--cia-model", options.ciaModel, "6526 (default) or 6526A: both CIA chips");
    app.add_flag("--verbose", options.verbose,
                 "Diagnostic notes (head moves, sound device) on stderr");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "orvanel-run: %s\n", e.what());
        return kExitUsage;
    }
    return runHeadless(options, std::cout, std::cerr);
}
