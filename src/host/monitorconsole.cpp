#include "host/monitorconsole.h"

#include "core/machine.h"
#include "cpu/cpuc64.h"
#include "host/presenter.h"
#include "host/seam.h"

namespace {
bool monitorRunWatch() {
    return monitor.armed() && monitor.afterCycle();
}

// Runs the armed step on this thread until the monitor stops it.
bool runStep() {
    monitor.lastStop.hit = false;
    for (uint32_t n = 0; n < kConsoleStepLimit; ++n) {
        theApp.clockStep();
        if (monitor.afterCycle()) return true;
    }
    return false;
}
} // namespace

MonitorCpu monitorCpuOf(const CPU6510& cpu) {
    return &cpu == &cpuC64 ? MonitorCpu::C64 : MonitorCpu::Drive;
}

namespace {
// On the window thread; the emulation thread has stopped itself. The
// debugger is a window beside the picture, so a stop in full screen comes
// back to the windowed one first.
void openDebuggerAtStop() {
    if (theApp.fullScreen.load(std::memory_order_relaxed)) {
        theApp.stopEmulation();
        presenter.toggleFullScreen();
    }
    theApp.openDebugger(monitorChip(monitor.lastStop.cpu));
}

void noticeStop(MonitorCpu) {
    // A step from the debugger's own command line stops on the window
    // thread, with the debugger already open.
    if (theApp.inEmulationThread && host.notices)
        host.notices->queueOnWindowThread(openDebuggerAtStop);
}
} // namespace

void installMonitorStopNotice() {
    monitor.onStop = noticeStop;
}

void monitorBeforeResume() {
    theApp.runWatch = monitor.armed() ? monitorRunWatch : nullptr;
}

ConsoleOutcome runConsoleCommand(CPU6510& cpu, const std::string& line) {
    ConsoleOutcome outcome;
    monitor.currentCpu = monitorCpuOf(cpu);
    const CMonitor::Result r = monitor.execute(line);
    outcome.output = r.output;
    switch (r.request) {
    case CMonitor::Request::STEP:
    case CMonitor::Request::STEP_OVER:
    case CMonitor::Request::STEP_OUT:
    case CMonitor::Request::RUN_TO: {
        const MonitorCpu which = monitor.currentCpu;
        if (runStep()) {
            monitor.lastStop.hit = false;
        } else {
            monitor.clearOneShot();
            outcome.output += "step did not end within one second; stopped\n";
        }
        presenter.frameEnd();
        std::string instruction;
        monitor.disassembleLine(which, monitorChip(which).pc, instruction);
        outcome.output += monitor.registerLine(which) + "\n" + instruction + "\n";
        outcome.refresh = true;
        break;
    }
    case CMonitor::Request::GO:
    case CMonitor::Request::EXIT:
        outcome.resume = true;
        outcome.refresh = true;
        break;
    case CMonitor::Request::NONE: outcome.refresh = !r.error; break;
    }
    return outcome;
}
