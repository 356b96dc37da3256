// The library, loaded by path, and its thirteen entry points looked up by
// name: the host never links it.
#ifndef TALVEN_HOST_LIBRARY_LOADER_H
#define TALVEN_HOST_LIBRARY_LOADER_H

#include "talven_tcp.h"

#include <string>

namespace host {

struct EntryPoints {
    decltype(&AddListOnceReadVar) addListOnceReadVar = nullptr;
    decltype(&AddListReadVar) addListReadVar = nullptr;
    decltype(&AddListWriteVar) addListWriteVar = nullptr;
    decltype(&ComCommunication) comCommunication = nullptr;
    decltype(&DataCom) dataCom = nullptr;
    decltype(&FlashLocalRegister) flashLocalRegister = nullptr;
    decltype(&GetRegisterData) getRegisterData = nullptr;
    decltype(&PLCAddressChangeIntef) plcAddressChangeIntef = nullptr;
    decltype(&QueryFinishFlag) queryFinishFlag = nullptr;
    decltype(&ReCreatReadVarList) reCreatReadVarList = nullptr;
    decltype(&RegistCallBackFuncIntf) registCallBackFuncIntf = nullptr;
    decltype(&SetComInfo) setComInfo = nullptr;
    decltype(&SetRegisterData) setRegisterData = nullptr;
};

class DriverLibrary {
public:
    DriverLibrary() = default;
    ~DriverLibrary(); // unloads

    DriverLibrary(const DriverLibrary &) = delete;
    DriverLibrary &operator=(const DriverLibrary &) = delete;

    // Loads `path` and resolves every entry point; on failure `error` says
    // why, naming each missing entry point.
    bool load(const std::string &path, std::string *error);

    const EntryPoints &entryPoints() const { return entries; }
    const std::string &path() const { return loadedPath; }

private:
    void *handle = nullptr;
    std::string loadedPath;
    EntryPoints entries;
};

// The built library if it exists, else the library beside the executable.
std::string defaultLibraryPath(const char *argv0);

} // namespace host

#endif
