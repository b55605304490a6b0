#pragma once

#include "tests/MIDIProcessorProbe.h"
#include "tests/EngineTestSupport.h"
#include "sim/VarekSimulator.h"
#include "tests/SimLinkSpeed.h"
#include <gtest/gtest.h>

/**
    The editor, with its engine's worker thread running, against the simulated Varek-6 over
    virtual ports. Time on the engine's clock moves only when the test moves it, so a status
    request goes out exactly when the test lets a second pass.
*/
class SimEndToEnd : public ::testing::Test
{
protected:
    EngineHarness h;
    VarekSimulator sim;

    /** Plugs the synthesizer in and opens the window at the fastest send rate, which keeps
        the editor's own transfers short. */
    void SetUp() override
    {
        sim.setByteRate (cableBytesPerSecond);
        sim.plugInto (h.ports);
        h.open ("<VALUE name=\"MIDIsendRate\" val=\"1\"/>\n");
    }

    SimDevice::Stats stats()   { return sim.withDevice ([] (SimDevice& d) { return d.getStats(); }); }

    /** The first second: ports opened, status asked, and - the synthesizer playing another
        patch than the editor's - the editor's patch sent and taken. Then the clock moves past
        the pacing of that patch, well before the next status request. */
    void connect()
    {
        h.secondTick();
        ASSERT_TRUE (probe (h.engine()).synthOutputOpen.load());
        ASSERT_TRUE (h.waitUntil ([&] { return stats().transfersApplied >= 1; }));
        ASSERT_EQ (stats().lastAppliedCommand, SysExCommand::patch);
        settle();
        h.now += 300;
    }

    /** Waits until everything sent either way has been handled: the request is sent, the
        simulator is idle, its replies have reached the editor's queues and the worker has
        passed over them; then one timer pass hands them on. (Paced transfers of the editor
        are not waited for.) */
    void settle (int simulatorIdleMs = 10000)
    {
        ASSERT_TRUE (h.waitUntil ([&] { return ! probe (h.engine()).requestInFlight.load(); }, 10000, false));
        ASSERT_TRUE (sim.waitUntilIdle (simulatorIdleMs));
        ASSERT_TRUE (h.ports.waitUntilInputsDelivered (10000));
        ASSERT_TRUE (h.waitForWorkerPasses (3));
        h.tick();
    }
};
