// The built bundle's module as a VST 3 host meets it: loaded with dlopen,
// entered, asked for its factory, its records and its instances.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "vst3/Vst3TestHost.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// The factory's reference, released at the end of a test.
struct FactoryRef {
    // Takes the module's factory reference at construction. Fixture members are built before SetUp
    // runs, so SetUp can already check it for null; the destructor releases whatever pointer the
    // test last left here.
    FactoryRef() : factory(VoxtrelModule().Factory()) {}
    ~FactoryRef() {
        if (factory != nullptr) factory->release();
    }
    IPluginFactory* factory;
};

template <typename Interface>
Interface* Query(FUnknown* object) {
    void* found = nullptr;
    // On success `found` holds a reference that the caller must release, as every use in this file
    // does.
    if (object->queryInterface(reinterpret_cast<const int8*>(Interface::iid.bytes), &found) != kResultOk)
        return nullptr;
    return static_cast<Interface*>(found);
}

template <typename Record>
std::vector<uint8_t> Bytes(const Record& r) {
    // Copies the raw object representation, padding included. Comparing these bytes also checks
    // that the factory left no unwritten gaps.
    const auto* p = reinterpret_cast<const uint8_t*>(&r);
    return std::vector<uint8_t>(p, p + sizeof r);
}

// Writes `text` at `offset` of a zeroed record image.
void Put(std::vector<uint8_t>& image, size_t offset, const char* text) {
    // Writes no terminator: the image was zero-filled, so the zero after the text is already
    // there.
    std::memcpy(image.data() + offset, text, std::strlen(text));
}
void Put16(std::vector<uint8_t>& image, size_t offset, const char* text) {
    // Puts each ASCII character in the low byte of a 16-bit unit, i.e. little-endian. The high
    // bytes and the terminator stay zero from the zeroed image.
    for (size_t i = 0; text[i] != '\0'; ++i) image[offset + 2 * i] = static_cast<uint8_t>(text[i]);
}
void PutInt(std::vector<uint8_t>& image, size_t offset, uint32_t v) {
    // Little-endian, lowest byte first: 0x01020304 is written as 04 03 02 01.
    for (int i = 0; i < 4; ++i) image[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

const uint8_t kClassIdBytes[16] = {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E,
                                   0x54, 0x6C, 0x6B, 0x61, 0x54, 0x61, 0x63, 0x34};

class Vst3ModuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // If the bundle failed to load, the message shows the module's own error text.
        ASSERT_TRUE(VoxtrelModule().IsOpen()) << VoxtrelModule().Error();
        ASSERT_NE(ref.factory, nullptr);
    }
    FactoryRef ref;
};

}  // namespace

TEST_F(Vst3ModuleTest, FactoryAndClassRecordsByteForByte) {
    std::vector<uint8_t> factoryInfo(sizeof(PFactoryInfo), 0);
    Put(factoryInfo, 0, "TulkAudio");
    PutInt(factoryInfo, 448, PFactoryInfo::kUnicode);
    PFactoryInfo f;
    // Fills the record with 0xEE before the call, so any byte the factory does not write differs
    // from the zeroed expected image.
    std::memset(&f, 0xEE, sizeof f);
    ASSERT_EQ(ref.factory->getFactoryInfo(&f), kResultOk);
    EXPECT_EQ(Bytes(f), factoryInfo);

    // Only index 0 is valid, so later calls with index 1 and -1 must be refused.
    ASSERT_EQ(ref.factory->countClasses(), 1);
    std::vector<uint8_t> classInfo(sizeof(PClassInfo), 0);
    std::memcpy(classInfo.data(), kClassIdBytes, 16);
    PutInt(classInfo, 16, 0x7FFFFFFF);
    Put(classInfo, 20, "Audio Module Class");
    Put(classInfo, 52, "Voxtrel");
    PClassInfo c;
    std::memset(&c, 0xEE, sizeof c);
    ASSERT_EQ(ref.factory->getClassInfo(0, &c), kResultOk);
    EXPECT_EQ(Bytes(c), classInfo);

    std::vector<uint8_t> classInfo2(sizeof(PClassInfo2), 0);
    // PClassInfo2 starts with the same fields as PClassInfo, so the first image is used as its
    // prefix.
    std::copy(classInfo.begin(), classInfo.end(), classInfo2.begin());
    PutInt(classInfo2, 116, kSimpleModeSupported);
    Put(classInfo2, 120, "Instrument|Synth");
    Put(classInfo2, 312, "1.2.0");
    Put(classInfo2, 376, "VST 3.6.0");
    auto* factory2 = Query<IPluginFactory2>(ref.factory);
    ASSERT_NE(factory2, nullptr);
    PClassInfo2 c2;
    std::memset(&c2, 0xEE, sizeof c2);
    ASSERT_EQ(factory2->getClassInfo2(0, &c2), kResultOk);
    EXPECT_EQ(Bytes(c2), classInfo2);
    factory2->release();

    std::vector<uint8_t> classInfoW(sizeof(PClassInfoW), 0);
    std::memcpy(classInfoW.data(), kClassIdBytes, 16);
    PutInt(classInfoW, 16, 0x7FFFFFFF);
    Put(classInfoW, 20, "Audio Module Class");
    // In the Unicode record the category stays 8-bit (written with Put) while name, version and
    // SDK version are 16-bit (written with Put16).
    Put16(classInfoW, 52, "Voxtrel");
    PutInt(classInfoW, 180, kSimpleModeSupported);
    Put(classInfoW, 184, "Instrument|Synth");
    Put16(classInfoW, 440, "1.2.0");
    Put16(classInfoW, 568, "VST 3.6.0");
    auto* factory3 = Query<IPluginFactory3>(ref.factory);
    ASSERT_NE(factory3, nullptr);
    PClassInfoW cw;
    std::memset(&cw, 0xEE, sizeof cw);
    ASSERT_EQ(factory3->getClassInfoUnicode(0, &cw), kResultOk);
    EXPECT_EQ(Bytes(cw), classInfoW);
    EXPECT_EQ(factory3->getClassInfoUnicode(1, &cw), kInvalidArgument);
    factory3->release();

    EXPECT_EQ(ref.factory->getClassInfo(1, &c), kInvalidArgument);
    EXPECT_EQ(ref.factory->getClassInfo(-1, &c), kInvalidArgument);
}

TEST_F(Vst3ModuleTest, OneFactoryPerModuleAndANewOneAfterTheLastRelease) {
    IPluginFactory* again = VoxtrelModule().Factory();
    // While a reference is held, the module hands out the same factory and adds a reference, which
    // is released at once.
    EXPECT_EQ(again, ref.factory);
    again->release();

    // Every reference gone: the next call builds a factory with the same class.
    ref.factory->release();
    ref.factory = VoxtrelModule().Factory();
    ASSERT_NE(ref.factory, nullptr);
    PClassInfo c;
    ASSERT_EQ(ref.factory->getClassInfo(0, &c), kResultOk);
    EXPECT_EQ(std::memcmp(c.cid, kClassIdBytes, 16), 0);
    Vst3TestHost host(ref.factory);
    EXPECT_NE(host.Component(), nullptr);
}

TEST_F(Vst3ModuleTest, UnknownInterfacesAndClassesAreRefused) {
    const Uid unknown = Uid::FromWords(0x01234567, 0x89ABCDEF, 0x01234567, 0x89ABCDEF);
    // A non-null value lets the check below show that a refused call clears the out pointer.
    void* obj = &obj;
    EXPECT_EQ(ref.factory->queryInterface(reinterpret_cast<const int8*>(unknown.bytes), &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);

    obj = &obj;
    // For an unknown class any failure code is accepted, but the out pointer must still come back
    // null.
    EXPECT_NE(ref.factory->createInstance(reinterpret_cast<FIDString>(unknown.bytes),
                                          reinterpret_cast<FIDString>(IComponent::iid.bytes), &obj),
              kResultOk);
    EXPECT_EQ(obj, nullptr);
    // The class exists, the interface does not: no instance, nothing leaks.
    obj = &obj;
    EXPECT_EQ(ref.factory->createInstance(reinterpret_cast<FIDString>(kClassIdBytes),
                                          reinterpret_cast<FIDString>(unknown.bytes), &obj),
              kNoInterface);
    EXPECT_EQ(obj, nullptr);

    Vst3TestHost host(ref.factory);
    ASSERT_NE(host.Component(), nullptr);
    obj = &obj;
    EXPECT_EQ(host.Component()->queryInterface(reinterpret_cast<const int8*>(unknown.bytes), &obj),
              kNoInterface);
    EXPECT_EQ(obj, nullptr);
    // A null out pointer is refused rather than written through.
    EXPECT_EQ(host.Component()->queryInterface(reinterpret_cast<const int8*>(IComponent::iid.bytes), nullptr),
              kInvalidArgument);
}

TEST_F(Vst3ModuleTest, OneObjectBehindEveryInterface) {
    Vst3TestHost host(ref.factory);
    ASSERT_NE(host.Component(), nullptr);
    // Querying FUnknown from each interface gives the object's identity, so equal pointers mean
    // one object implements all three.
    FUnknown* fromComponent = Query<FUnknown>(host.Component());
    FUnknown* fromController = Query<FUnknown>(host.Controller());
    FUnknown* fromProcessor = Query<FUnknown>(host.Processor());
    EXPECT_EQ(fromComponent, fromController);
    EXPECT_EQ(fromComponent, fromProcessor);
    auto* units = Query<IUnitInfo>(host.Controller());
    ASSERT_NE(units, nullptr);
    auto* base = Query<IPluginBase>(host.Processor());
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(Query<IEditController>(units), host.Controller());
    // Releases the reference that the IEditController query just above added.
    host.Controller()->release();
    for (FUnknown* p : {fromComponent, fromController, fromProcessor, static_cast<FUnknown*>(units),
                        static_cast<FUnknown*>(base)})
        p->release();
    // A single component: no separate controller class.
    TUID cid{};
    EXPECT_NE(host.Component()->getControllerClassId(cid), kResultOk);
}

TEST_F(Vst3ModuleTest, InstancesFromManyThreadsAtOnce) {
    // Creation from several threads, and references and queries taken and
    // dropped on one shared instance from all of them, at the same time.
    Vst3TestHost shared(ref.factory);
    ASSERT_NE(shared.Component(), nullptr);
    constexpr int kThreads = 4;
    std::atomic<int> created{0}, played{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value so each thread keeps its own index after the loop advances.
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            {
                Vst3TestHost host(ref.factory);
                if (host.Component() == nullptr) return;
                ++created;
                // Each thread uses a different rate and note: t=0 gives 44100 Hz and note 60, t=3
                // gives 56100 Hz and note 63.
                host.Start(44100.0 + 4000.0 * t, 256);
                host.NoteOn(0, 60 + t, 0.8f);
                host.Process(256);
                // An instance counts as played only when both parameter values meet these
                // conditions after the block.
                if (host.Value(834) > 0.0 && host.Value(832) == 1.0) ++played;
            }
            for (int i = 0; i < 2000; ++i) {
                // 4 threads × 2000 query/release pairs contend on the shared instance's reference
                // count.
                auto* processor = Query<IAudioProcessor>(shared.Component());
                if (processor != nullptr) processor->release();
            }
        });
    }
    // And the factory asked for from every thread at once: always the one.
    std::atomic<int> sameFactory{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < 500; ++i) {
                IPluginFactory* f = VoxtrelModule().Factory();
                if (f == ref.factory) ++sameFactory;
                if (f != nullptr) f->release();
            }
        });
    }
    go = true;
    for (std::thread& t : threads) t.join();
    // Every one of the 4 × 500 = 2000 calls must return the fixture's factory.
    EXPECT_EQ(sameFactory.load(), kThreads * 500);
    EXPECT_EQ(created.load(), kThreads);
    EXPECT_EQ(played.load(), kThreads);
    // The shared instance's count is back where it was: one more and one less
    // leave it alive.
    EXPECT_EQ(shared.Component()->addRef(), 4u);
    EXPECT_EQ(shared.Component()->release(), 3u);
}
