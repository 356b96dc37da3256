#include "loaded_driver.h"
#include "library_access.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

template <typename Pointer> void take(void *address, const char *name, Pointer &target)
{
    target = reinterpret_cast<Pointer>(address);
    ASSERT_NE(target, nullptr) << "entry point " << name << " not exported";
}

} // namespace

const char *libraryUnderTest()
{
    const char *chosen = std::getenv("TALVEN_TEST_LIBRARY");
    return chosen && *chosen ? chosen : TALVEN_LIBRARY_PATH;
}

LoadedDriver::LoadedDriver()
{
    std::string error;
    handle_ = openLibrary(libraryUnderTest(), error);
    if (!handle_) {
        ADD_FAILURE() << "cannot load " << libraryUnderTest() << ": " << error;
        return;
    }
#define TALVEN_RESOLVE(Name) take(symbol(#Name), #Name, api_.Name);
    TALVEN_ENTRY_POINTS(TALVEN_RESOLVE)
#undef TALVEN_RESOLVE
}

LoadedDriver::~LoadedDriver() { unload(); }

void LoadedDriver::unload()
{
    if (handle_)
        closeLibrary(handle_);
    handle_ = nullptr;
    api_ = EntryPoints{};
}

void *LoadedDriver::symbol(const char *name) const { return exportedSymbol(handle_, name); }

DriverState LoadedDriver::state() const
{
    DriverState state;
    state.driver = static_cast<const TALVEN_TCP *>(hiddenSymbol(handle_, "theDriver"));
    state.triggerByte = static_cast<uint8_t *const *>(hiddenSymbol(handle_, "triggerByte"));
    state.registerArea = static_cast<int16_t *const *>(hiddenSymbol(handle_, "registerArea"));
    state.registerCount = static_cast<const int32_t *>(hiddenSymbol(handle_, "registerCount"));
    EXPECT_TRUE(state.driver && state.triggerByte && state.registerArea && state.registerCount)
        << "driver state not found in the symbol table of " << libraryUnderTest();
    return state;
}
