#pragma once

// What lumenbridge.dll must export, written down here independently of the
// DLL's own list: ordinal, name and the dispatch slot each export forwards
// through. Shared by the file checks and the Wine suite.

#include <array>
#include <cstdint>
#include <string_view>

namespace lumen_test {

struct ExpectedExport {
  int ordinal;
  std::string_view name;
  int slot;
};

inline constexpr std::array<ExpectedExport, 28> kExpectedExports{{
    {1, "NVSDK_NGX_D3D12_Init", 12},
    {2, "NVSDK_NGX_D3D12_Init_Ext", 13},
    {3, "NVSDK_NGX_D3D12_Init_ProjectID", 14},
    {4, "NVSDK_NGX_D3D12_Shutdown", 15},
    {5, "NVSDK_NGX_D3D12_Shutdown1", 16},
    {6, "NVSDK_NGX_D3D12_GetParameters", 17},
    {7, "NVSDK_NGX_D3D12_GetScratchBufferSize", 18},
    {8, "NVSDK_NGX_D3D12_CreateFeature", 19},
    {9, "NVSDK_NGX_D3D12_EvaluateFeature", 20},
    {10, "NVSDK_NGX_D3D12_ReleaseFeature", 21},
    {11, "NVSDK_NGX_D3D12_GetFeatureRequirements", 22},
    {12, "NVSDK_NGX_D3D12_AllocateParameters", 23},
    {13, "NVSDK_NGX_D3D12_GetCapabilityParameters", 24},
    {14, "NVSDK_NGX_D3D12_DestroyParameters", 25},
    {15, "NVSDK_NGX_D3D11_AllocateParameters", 26},
    {16, "NVSDK_NGX_D3D11_CreateFeature", 27},
    {17, "NVSDK_NGX_D3D11_DestroyParameters", 28},
    {18, "NVSDK_NGX_D3D11_EvaluateFeature", 29},
    {19, "NVSDK_NGX_D3D11_GetCapabilityParameters", 30},
    {20, "NVSDK_NGX_D3D11_GetFeatureRequirements", 31},
    {21, "NVSDK_NGX_D3D11_GetParameters", 32},
    {22, "NVSDK_NGX_D3D11_GetScratchBufferSize", 33},
    {23, "NVSDK_NGX_D3D11_Init", 34},
    {24, "NVSDK_NGX_D3D11_Init_Ext", 35},
    {25, "NVSDK_NGX_D3D11_Init_ProjectID", 36},
    {26, "NVSDK_NGX_D3D11_ReleaseFeature", 37},
    {27, "NVSDK_NGX_D3D11_Shutdown", 38},
    {28, "NVSDK_NGX_D3D11_Shutdown1", 39},
}};

// The table the host side fills: 44 pointer-sized slots.
inline constexpr std::uint64_t kDispatchTableSize = 44 * 8;
// What an export answers while its slot is empty.
inline constexpr std::uint64_t kUnavailable = 0xBAD00000;

}  // namespace lumen_test
