/* The dispatch table shared with the host-side library. Unix function 0 of
 * that library receives the table's address and fills all 44 slots at once,
 * so the slot order below is a binary contract: never reorder or insert. */
#ifndef LUMEN_DISPATCH_H
#define LUMEN_DISPATCH_H

/* What an export returns while its slot is empty: NGX's generic failure. */
#define LUMEN_UNAVAILABLE 0xBAD00000

/* Bytes per slot; the assembler thunks address slot n at n * LUMEN_SLOT_SIZE. */
#define LUMEN_SLOT_SIZE 8

#ifndef __ASSEMBLER__

/* The DLL never calls through a slot itself, it only jumps to it, so one
 * opaque function type serves every entry. */
typedef void (*LumenEntry)(void);

typedef struct LumenDispatch {
  /* 0-11 and 40-43 serve other graphics modules of the host library. */
  LumenEntry Lumen_Initialize;
  LumenEntry CreateDXGIFactory2;
  LumenEntry D3D12CreateDevice;
  LumenEntry D3D12SerializeRootSignature;
  LumenEntry D3D12SerializeVersionedRootSignature;
  LumenEntry D3D12CreateRootSignatureDeserializer;
  LumenEntry D3D12CreateVersionedRootSignatureDeserializer;
  LumenEntry D3D11CreateDevice;
  LumenEntry D3D11CreateDeviceAndSwapChain;
  LumenEntry AmdDxExtCreate11;
  LumenEntry D3D10CreateBlob;
  LumenEntry D3D11DeferredDeviceContext_GetVTable;
  /* 12-39: the entry points this DLL exports. */
  LumenEntry NVSDK_NGX_D3D12_Init;
  LumenEntry NVSDK_NGX_D3D12_Init_Ext;
  LumenEntry NVSDK_NGX_D3D12_Init_ProjectID;
  LumenEntry NVSDK_NGX_D3D12_Shutdown;
  LumenEntry NVSDK_NGX_D3D12_Shutdown1;
  LumenEntry NVSDK_NGX_D3D12_GetParameters;
  LumenEntry NVSDK_NGX_D3D12_GetScratchBufferSize;
  LumenEntry NVSDK_NGX_D3D12_CreateFeature;
  LumenEntry NVSDK_NGX_D3D12_EvaluateFeature;
  LumenEntry NVSDK_NGX_D3D12_ReleaseFeature;
  LumenEntry NVSDK_NGX_D3D12_GetFeatureRequirements;
  LumenEntry NVSDK_NGX_D3D12_AllocateParameters;
  LumenEntry NVSDK_NGX_D3D12_GetCapabilityParameters;
  LumenEntry NVSDK_NGX_D3D12_DestroyParameters;
  LumenEntry NVSDK_NGX_D3D11_AllocateParameters;
  LumenEntry NVSDK_NGX_D3D11_CreateFeature;
  LumenEntry NVSDK_NGX_D3D11_DestroyParameters;
  LumenEntry NVSDK_NGX_D3D11_EvaluateFeature;
  LumenEntry NVSDK_NGX_D3D11_GetCapabilityParameters;
  LumenEntry NVSDK_NGX_D3D11_GetFeatureRequirements;
  LumenEntry NVSDK_NGX_D3D11_GetParameters;
  LumenEntry NVSDK_NGX_D3D11_GetScratchBufferSize;
  LumenEntry NVSDK_NGX_D3D11_Init;
  LumenEntry NVSDK_NGX_D3D11_Init_Ext;
  LumenEntry NVSDK_NGX_D3D11_Init_ProjectID;
  LumenEntry NVSDK_NGX_D3D11_ReleaseFeature;
  LumenEntry NVSDK_NGX_D3D11_Shutdown;
  LumenEntry NVSDK_NGX_D3D11_Shutdown1;
  LumenEntry nvapi_Direct_GetMethod;
  LumenEntry nvapi_QueryInterface;
  LumenEntry Lumen_ThreadCallback;
  void* Lumen_ThreadContext; /* a context pointer, not a function */
} LumenDispatch;

/* Zero at load; written once by the host side during process attach. */
extern LumenDispatch gLumenDispatch;

#endif /* __ASSEMBLER__ */
#endif /* LUMEN_DISPATCH_H */
