// ModuleLoader.h: a symbol of a module that lives beside nm_wrap, loaded
// on first use and never unloaded. Null (with the reason on standard error
// once per call) when the module or the symbol is missing.
#pragma once

void* LoadModuleSymbol(const char* file, const char* symbol);
