// The library as a COM server, through its exports: class objects, the factory, identities,
// the marshaler, weak references, and when the library may be unloaded.
#include <windows.h>

#include <inspectable.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "shell_extension/com_object.hpp"
#include "shell_extension/interface_ids.hpp"
#include "shell_extension/tests/shell_test_support.hpp"

namespace kestrane::shell {
namespace {

using testing::ComPtr;
using testing::ShellLibrary;

// Out parameters start with this non-null value, so a null found after a call proves that the
// callee wrote it.
void* const untouched = reinterpret_cast<void*>(0x1);

TEST(ComServer, ClassObjectRequests) {
    const ShellLibrary& library = ShellLibrary::get();
    const CLSID other_class = {
        0x46DE7F78, 0xC29E, 0x4A6C, {0xA1, 0xD7, 0xAA, 0x3A, 0x6C, 0x96, 0x02, 0x82}};
    // The identifiers are held by reference, so whatever a row names must outlive the table;
    // `other_class` is therefore declared before it.
    struct Case {
        const char* name;
        const CLSID& class_id;
        const IID& id;
        HRESULT expected;
    };
    const Case cases[] = {
        {"unknown class", other_class, interface_ids::class_factory, CLASS_E_CLASSNOTAVAILABLE},
        {"interface the factory lacks", open_folder_command_class, interface_ids::explorer_command,
         E_NOINTERFACE},
        {"class factory", open_folder_command_class, interface_ids::class_factory, S_OK},
        {"factory identity", open_folder_command_class, interface_ids::unknown, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* out = untouched;
        EXPECT_EQ(library.get_class_object(c.class_id, c.id, &out), c.expected);
        // This ties the pointer to the result in both directions: a refused request must leave
        // null, a granted one must not. For E_NOINTERFACE the right side is true, so `out` has to
        // be null.
        EXPECT_EQ(out == nullptr, FAILED(c.expected));
        if (out != nullptr) {
            // The class object is the one thing alive here, so it alone must keep the library
            // loaded. The question has to come before the release.
            EXPECT_EQ(library.can_unload_now(), S_FALSE);
            static_cast<IUnknown*>(out)->Release();
        }
        // Asked in every round, so a reference leaked by a request shows up under the name of the
        // case that leaked it.
        EXPECT_EQ(library.can_unload_now(), S_OK);
    }
    EXPECT_EQ(
        library.get_class_object(open_folder_command_class, interface_ids::class_factory, nullptr),
        E_POINTER);
}

TEST(ComServer, FactoryRefusesAggregationAndNullPointers) {
    const ShellLibrary& library = ShellLibrary::get();
    {
        // The enclosing block releases the factory before the last check, which would otherwise
        // answer S_FALSE on the factory's account.
        ComPtr<IClassFactory> factory = library.factory();
        void* out = untouched;
        // Any non-null outer object asks for aggregation, and the factory is simply one at hand.
        // IUnknown is the interface COM lets an aggregating caller request, so the refusal
        // concerns the outer object and not the identifier.
        EXPECT_EQ(factory->CreateInstance(factory.Get(), interface_ids::unknown, &out),
                  CLASS_E_NOAGGREGATION);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(factory->CreateInstance(nullptr, interface_ids::explorer_command, nullptr),
                  E_POINTER);
        // The first refusal left null here. Without setting the marker again, the next null check
        // would pass even if the callee wrote nothing.
        out = untouched;
        // The command does not offer IClassFactory. Should an object be created before that is
        // found out, it has to be destroyed again, which the check after the block verifies.
        EXPECT_EQ(factory->CreateInstance(nullptr, interface_ids::class_factory, &out),
                  E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
    }
    // Nothing was left alive by the refused requests.
    EXPECT_EQ(library.can_unload_now(), S_OK);
}

TEST(ComServer, LibraryStaysWhileObjectsOrLocksLive) {
    const ShellLibrary& library = ShellLibrary::get();
    ComPtr<IClassFactory> factory = library.factory();
    ComPtr<IExplorerCommand> command;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(&command)), S_OK);

    // The lock has to be taken while the factory is still held, because LockServer is reached
    // through it. After the two resets below the object count is zero and the lock count is one.
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    command.Reset();
    factory.Reset();
    EXPECT_EQ(library.can_unload_now(), S_FALSE) << "a lock alone keeps the library";

    // Both objects were released above, so new ones are needed: a factory to unlock through, and a
    // command whose life the extra unlocks could wrongly end.
    command = library.command();
    factory = library.factory();
    // This unlock balances the lock above and takes the lock count from one to zero. The next two
    // find zero and leave it there, because `lower_to_zero_at_most` stops at that value.
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    // Unbalanced unlocks must not count against the live objects.
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory.Reset();
    EXPECT_EQ(library.can_unload_now(), S_FALSE) << "the command still lives";
    command.Reset();
    EXPECT_EQ(library.can_unload_now(), S_OK);
}

// Unlocks racing each other and outnumbering the locks must leave the count at zero, not wrap
// it around to a huge number that would keep the library loaded for ever.
TEST(ComServer, ConcurrentUnbalancedUnlocksStopAtZero) {
    const ShellLibrary& library = ShellLibrary::get();
    {
        ComPtr<IClassFactory> factory = library.factory();
        constexpr int thread_count = 4;
        // A spinning gate rather than std::latch: the MinGW runtime's atomic wait can miss a
        // wake-up under Wine, which hung this test on a loaded machine.
        std::atomic<int> waiting{thread_count};
        std::vector<std::thread> threads;
        for (int index = 0; index < thread_count; ++index) {
            // The threads capture the gate and the factory by reference, so they must be joined
            // before this block ends.
            threads.emplace_back([&] {
                // Each thread lowers the gate and then spins until the last one has arrived, so
                // the loops below overlap instead of running one after the other.
                waiting.fetch_sub(1);
                while (waiting.load() > 0) {
                    std::this_thread::yield();
                }
                // Four threads make 40,000 locks and 80,000 unlocks. The count cannot exceed the
                // number of threads standing between their lock and their first unlock, so it must
                // be zero once all have finished, however the calls interleave.
                for (int round = 0; round < 10'000; ++round) {
                    factory->LockServer(TRUE);
                    factory->LockServer(FALSE);
                    factory->LockServer(FALSE);
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        EXPECT_EQ(library.can_unload_now(), S_FALSE) << "the factory still lives";
    }
    // Only this check shows the lock count: while the factory lived, the answer was S_FALSE
    // whatever the locks were.
    EXPECT_EQ(library.can_unload_now(), S_OK);
}

TEST(ComServer, CommandIdentityAndInterfaces) {
    const ShellLibrary& library = ShellLibrary::get();
    {
        ComPtr<IExplorerCommand> command = library.command();
        ComPtr<IUnknown> identity;
        ASSERT_EQ(command->QueryInterface(interface_ids::unknown, &identity), S_OK);
        // The identity is a different pointer from the command interface, so the comparisons below
        // can tell one from the other. The casts to void* compare the plain addresses.
        EXPECT_NE(static_cast<void*>(identity.Get()), static_cast<void*>(command.Get()));

        // Every identity-shaped answer, through either pointer, is the same identity.
        for (const IID* id :
             {&interface_ids::unknown, &interface_ids::inspectable, &interface_ids::agile_object}) {
            // Three identifiers through two pointers make six queries. COM requires the same
            // IUnknown pointer whichever interface of an object is asked, since callers compare
            // these pointers to recognise an object.
            for (IUnknown* through : {static_cast<IUnknown*>(command.Get()), identity.Get()}) {
                ComPtr<IUnknown> answer;
                ASSERT_EQ(through->QueryInterface(*id, &answer), S_OK);
                EXPECT_EQ(answer.Get(), identity.Get());
            }
        }
        // The way back must work too: the identity leads to the same command pointer the test
        // began with.
        ComPtr<IExplorerCommand> again;
        ASSERT_EQ(identity->QueryInterface(interface_ids::explorer_command, &again), S_OK);
        EXPECT_EQ(again.Get(), command.Get());

        void* out = untouched;
        EXPECT_EQ(command->QueryInterface(interface_ids::class_factory, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(command->QueryInterface(interface_ids::unknown, nullptr), E_POINTER);

        ComPtr<IInspectable> inspectable;
        ASSERT_EQ(command.As(&inspectable), S_OK);
        // Both results start with values other than the expected zero and null, so an answer that
        // forgot to write either would fail. `level` below starts as FullTrust for the same
        // reason.
        ULONG count = 7;
        IID* ids = reinterpret_cast<IID*>(untouched);
        EXPECT_EQ(inspectable->GetIids(&count, &ids), S_OK);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(ids, nullptr);
        TrustLevel level = FullTrust;
        EXPECT_EQ(inspectable->GetTrustLevel(&level), S_OK);
        EXPECT_EQ(level, BaseTrust);
        EXPECT_EQ(inspectable->GetTrustLevel(nullptr), E_POINTER);
        EXPECT_EQ(inspectable->GetRuntimeClassName(nullptr), E_POINTER);
    }
    EXPECT_EQ(library.can_unload_now(), S_OK);
}

TEST(ComServer, MarshalerWrapperKeepsItsObjectAlive) {
    const ShellLibrary& library = ShellLibrary::get();
    // Both are declared outside the block so that they outlive the command pointer they are
    // obtained from.
    ComPtr<IMarshal> marshal;
    ComPtr<IUnknown> identity;
    {
        ComPtr<IExplorerCommand> command = library.command();
        ASSERT_EQ(command->QueryInterface(interface_ids::marshal, &marshal), S_OK);
        ASSERT_EQ(command->QueryInterface(interface_ids::unknown, &identity), S_OK);
    }
    // The identity is a strong reference of its own; while it was held, the check below would say
    // nothing about the wrapper.
    identity.Reset();
    // Only the wrapper refers to the command now; it must still reach it.
    EXPECT_EQ(library.can_unload_now(), S_FALSE);
    ComPtr<IExplorerCommand> command;
    ASSERT_EQ(marshal.As(&command), S_OK);
    // Asked for IMarshal again, the wrapper must answer with itself and not with some other
    // marshaler's pointer.
    ComPtr<IMarshal> same;
    ASSERT_EQ(marshal.As(&same), S_OK);
    EXPECT_EQ(same.Get(), marshal.Get());

    CLSID unmarshaler = {};
    EXPECT_EQ(marshal->GetUnmarshalClass(interface_ids::explorer_command, command.Get(),
                                         MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL, &unmarshaler),
              S_OK);
    const CLSID free_threaded_unmarshaler = {
        0x0000033A, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    EXPECT_EQ(unmarshaler, free_threaded_unmarshaler) << "the call reached the marshaler";

    // Each of these three keeps the library in use, so all must go before the last check.
    command.Reset();
    same.Reset();
    marshal.Reset();
    EXPECT_EQ(library.can_unload_now(), S_OK);
}

TEST(ComServer, WeakReferenceResolvesOnlyWhileTheObjectLives) {
    const ShellLibrary& library = ShellLibrary::get();
    // Declared outside the block so that it outlives the command and the source it came from.
    ComPtr<IWeakReference> weak;
    {
        ComPtr<IExplorerCommand> command = library.command();
        ComPtr<IWeakReferenceSource> source;
        ASSERT_EQ(command->QueryInterface(interface_ids::weak_reference_source, &source), S_OK);
        ASSERT_EQ(source->GetWeakReference(&weak), S_OK);

        // The result is typed IInspectable but holds the interface that was asked for, hence the
        // comparison by plain address. Resolve hands out a strong reference; without the release
        // below the command would outlive the block and the later call would still find it.
        IInspectable* resolved = nullptr;
        ASSERT_EQ(weak->Resolve(interface_ids::explorer_command, &resolved), S_OK);
        ASSERT_NE(resolved, nullptr);
        EXPECT_EQ(static_cast<void*>(resolved), static_cast<void*>(command.Get()));
        resolved->Release();
    }
    // For an object that is gone, Resolve succeeds and answers null, so callers must test the
    // pointer and not just the result. The non-null start shows that the null was written.
    IInspectable* resolved = reinterpret_cast<IInspectable*>(untouched);
    EXPECT_EQ(weak->Resolve(interface_ids::explorer_command, &resolved), S_OK);
    EXPECT_EQ(resolved, nullptr) << "the command is gone";
    EXPECT_EQ(library.can_unload_now(), S_FALSE) << "the weak reference is code of the library";
    weak.Reset();
    EXPECT_EQ(library.can_unload_now(), S_OK);
}

}  // namespace
}  // namespace kestrane::shell
