// Fuzzes the catalogue loader: one configuration file of any bytes read into records.
#include <string>

#include "fuzz/fuzz_support.h"
#include "vidbatch/adapter/catalog.h"
#include "vidbatch/adapter/token_reader.h"
#include "vidbatch/common/install_state.h"

// Stores the input as a file on the test machine, has the loader link its records from head to
// tail, then walks and frees that list, aborting if a record lacks its entry or type name.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kyr::testing::TestMachine& machine = fuzz::UseMachine();
    g_state = InstallState{};
    if (InitTokenReader() != 0) std::abort();
    machine.WriteFile("C:\\KYR\\INSTALL\\ONE.DSC", std::string(reinterpret_cast<const char*>(data), size));

    CatalogEntry* head = nullptr;
    CatalogEntry* tail = nullptr;
    MessageId messageId = 0;
    // The result is ignored because arbitrary bytes may be refused; whatever is in the list
    // afterwards is still checked.
    ReadCatalogFile(head, tail, "C:\\KYR\\INSTALL\\ONE.DSC", &messageId);
    while (head != nullptr) {
        // Taken first, since the entry cannot be read once freed.
        CatalogEntry* next = head->next;
        if (head->pszEntryName == nullptr || head->pszTypeName == nullptr) std::abort();
        FreeCatalogEntry(head);
        head = next;
    }
    return 0;
}
