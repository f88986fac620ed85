// Runs as its own program, which never calls the command entry or
// LoadCatalogues: the helpers find the built-in catalogues by using them, as a
// service that links only the helpers would.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "manifest-tool/pkg/models/sequencing/messages.h"
#include "manifest-tool/pkg/models/sequencing/validation.h"
#include "manifest-tool/pkg/sequencing/kits/kit_configuration.h"
#include "manifest-tool/pkg/sequencing/panels/panels.h"

namespace {

using namespace kestrel::models::sequencing;
namespace kits = kestrel::sequencing::kits;
namespace panels = kestrel::sequencing::panels;
namespace control = kestrel::models::control;
// gtest's Test has a member named Run.
using SequencingRun = kestrel::models::sequencing::Run;

TEST(CatalogueFirstUseTest, ThreadsThatMeetTheCataloguesFirstAllFindThem) {
    constexpr size_t THREADS = 8;
    std::atomic<bool> go{false};
    std::vector<int> kitsFound(THREADS, 0);
    std::vector<int> panelsFound(THREADS, 0);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < THREADS; ++i) {
        threads.emplace_back([&, i] {
            while (!go.load()) {
                std::this_thread::yield();
            }
            kitsFound[i] = kits::GetKitConfigurationFromKey("600cycles-solvane-vantor-med").second ? 1 : 0;
            panelsFound[i] = panels::GetPanelFromID("Other").second ? 1 : 0;
        });
    }
    go = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(kitsFound, std::vector<int>(THREADS, 1));
    EXPECT_EQ(panelsFound, std::vector<int>(THREADS, 1));
    EXPECT_EQ(kits::kitConfigurationLibrary().KitConfigurations.size(), 35u);
    EXPECT_EQ(panels::panelLibrary().PanelList.size(), 3u);
}

TEST(CatalogueFirstUseTest, AHelperOnlyProcessPreparesARunForACatalogueKit) {
    SequencingRun run;
    const PrepareResult prepared = run.Prepare("[Samples]\nSampleName,Index1,Index2,Lane\nS1,ACGTACGTA,TTGGCCAAT,1+2\n",
                                               {}, {}, "300Cycles", "Brisken", "Vantor", "High", control::Read{12},
                                               control::Read{9}, control::Read{151}, control::Read{151}, 0);
    EXPECT_FALSE(prepared.Error.has_value());
    ASSERT_TRUE(prepared.Manifest.has_value())
        << (prepared.Issues.Errors && !prepared.Issues.Errors->empty() ? prepared.Issues.Errors->front().Message : "");
    ASSERT_TRUE(prepared.Manifest->KitConfiguration.has_value());
    EXPECT_EQ(prepared.Manifest->KitConfiguration->MaxCycles, 334);

    const auto [panel, error] = GetSequencingPanel("Quorrel", "Other");
    EXPECT_FALSE(error.has_value());
    ASSERT_TRUE(panel.has_value());
    EXPECT_EQ(panel->Name, "Other");
}

} // namespace
