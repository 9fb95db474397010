#pragma once
// The reference of the module benchmarks: one host block through the headless
// host, set up as the benchmarks set up a plug-in in a real host, with a key
// held.

#include <benchmark/benchmark.h>

#include "framework/IPlugHeadless.h"
#include "plugin/Voxtrel.h"

struct HeadlessBlock {
    HeadlessBlock(int frames, double sampleRate, double tempo, int key, int velocity)
        : frames(frames), host(Voxtrel::Create()) {
        host.Open();
        host.Setup(sampleRate, frames);
        host.SetTempo(tempo);
        IMidiMsg note;
        note.MakeNoteOnMsg(key, velocity, 0);
        host.QueueMidi(note);
    }
    void Process() {
        host.ProcessBlock(frames);
        benchmark::DoNotOptimize(host.GetOutput(0));
        benchmark::ClobberMemory();
    }

    int frames;
    IPlugHeadless host;
};
