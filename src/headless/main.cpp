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

// Binds each option to a field of RunnerOptions, whose initial values stand for options not given.
// Numbers and addresses stay text here, because parseSetup, called from runHeadless, reads the $
// and 0x forms and checks the ranges.
int main(int argc, char** argv) {
    RunnerOptions options;
    CLI::App app{"Headless runner of the Orvanel C64 emulator"};
    app.add_option("--rom-dir", options.romDir, "Directory with the ROM images (default: .)")
        ->type_name("DIR");
    // The parser accepts --cycles and --frames together; parseSetup then refuses the pair.
    app.add_option("--cycles", options.cyclesText, "Machine cycles to run after the reset")
        ->type_name("N");
    // The default is 150 x 19,656 = 2,948,400 cycles; with --autostart they count from the end of
    // the 75 frames run before it.
    app.add_option("--frames", options.framesText, "Frames of 19 656 cycles to run (default 150)")
        ->type_name("N");
    app.add_option("--load-bin", options.loadBins, "Raw bytes of FILE into C64 RAM at ADDR")
        ->type_name("FILE@ADDR");
    // Applied after the --load-bin bytes, so a poke can change what they loaded.
    app.add_option("--poke", options.pokes,
                   "Write VALUE (0-255) to ADDR ($0000-$FFFF) through the C64 memory map")
        ->type_name("ADDR=VALUE");
    app.add_option("--pc", options.pcText, "Set the C64 CPU's program counter")->type_name("ADDR");
    app.add_flag("--until-jam", options.untilJam,
                 "Stop when the CPU jumps to its own address or halts on a KIL");
    // If both are given, a value written there decides the exit code even when --until-jam
    // triggered.
    app.add_flag("--exit-on-d7ff", options.exitOnD7ff, "A write to $D7FF ends the run (exit code)");
    app.add_flag("--print-cpu", options.printCpu, "Print the CPU registers at the end");
    app.add_flag("--screen-text", options.screenText, "Print the 40 x 25 text screen at the end");
    app.add_option("--screenshot", options.screenshot, "Write the last finished frame as PNG")
        ->type_name("FILE");
    app.add_option("--audio", options.audio, "Write every sound block as a WAV file")
        ->type_name("FILE");
    app.add_option("--key-text", options.keyText,
                   "Type TEXT through the keyboard (\\r or \\n: RETURN) once the machine polls "
                   "its keyboard buffer at the BASIC prompt, or after --autostart's command")
        ->type_name("TEXT");
    app.add_option("--autostart", options.autostart, "Auto Load a PRG, P00, T64, D64 or G64 file")
        ->type_name("FILE");
    app.add_option("--mount", options.mount, "Insert a D64 or G64 image without reset")
        ->type_name("FILE");
    // Also written when the run ended at its limit; a failed save changes the exit code only if
    // that was still 0.
    app.add_option("--save-state", options.saveState,
                   "Write the machine's state (.ovs) to FILE at the end of the run")
        ->type_name("FILE");
    app.add_option("--load-state", options.loadState,
                   "Start from the state (.ovs) saved in FILE instead of the reset")
        ->type_name("FILE");
    app.add_option("--monitor", options.monitorScript,
                   "Monitor commands from FILE run at the start (breakpoints, g, z, n, x, ...)")
        ->type_name("FILE");
    app.add_option("--cia-model", options.ciaModel, "6526 (default) or 6526A: both CIA chips")
        ->type_name("MODEL");
    app.add_flag("--verbose", options.verbose,
                 "Diagnostic notes (head moves, sound device) on stderr");
    app.add_option("--sid-model", options.sidModel, "6581 (default) or 8580: the SID chip")
        ->type_name("MODEL");
    app.footer("Numbers (N, ADDR, VALUE) are decimal, 0x... or $... (hexadecimal).\n"
               "Exit codes: 0 normal end; the value written to $D7FF with --exit-on-d7ff;\n"
               "1 a file refused (\"Failed to load file\" and the reason on stderr);\n"
               "2 bad usage or an unreadable --load-bin/--monitor file;\n"
               "3 --until-jam or --exit-on-d7ff did not trigger before the limit.");
    try {
        // parse throws for --help as well as for errors. CallForHelp derives from ParseError, so
        // its handler must come first, or asking for help would end as bad usage with code 2.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "orvanel-run: %s\n", e.what());
        // CLI11 has error codes of its own; returning 2 here keeps to the codes listed in the
        // footer.
        return kExitUsage;
    }
    return runHeadless(options, std::cout, std::cerr);
}
