// Any bytes as a settings text, as tag pairs split at each separator, as an
// error-message file, and as a script of store operations checked against a
// plain model of the store.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "coreapi/core_Config.h"
#include "coreapi/core_Error.h"
#include "coreapi/core_ErrorStatus.h"
#include "prim/prString.h"

namespace {

std::string Folded(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

// The store as a list of (name, value) in store order, searched linearly.
struct Model {
  std::vector<std::pair<std::string, std::string>> items;
  long Find(const std::string& name) const {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (Folded(items[i].first) == Folded(name)) return static_cast<long>(i);
    }
    return -1;
  }
};

void CheckSame(const core_Config& config, const Model& model) {
  std::size_t i = 0;
  for (const core_ConfigItem* item = config.FirstItem(); item; item = config.NextItem(), ++i) {
    if (i >= model.items.size()) __builtin_trap();
    if (model.items[i].first != item->GetName() || model.items[i].second != item->GetValue()) {
      __builtin_trap();
    }
  }
  if (i != model.items.size() || config.Count() != model.items.size()) __builtin_trap();
}

// Each operation: a byte (kind and name length), the name, and for stores
// a value of a few bytes. Names come from a small alphabet so that they
// collide often, in both cases.
void RunScript(const std::uint8_t* data, std::size_t size) {
  core_Config config;
  config.SetTryDefault(false);
  Model model;
  std::size_t p = 0;
  while (p < size) {
    std::uint8_t op = data[p++];
    std::size_t length = (op >> 2) % 20;
    std::string name;
    for (std::size_t i = 0; i < length && p < size; ++i) name += "aAbB.xX9_"[data[p++] % 9];
    std::string value = std::to_string(p);
    long at = model.Find(name);
    switch (op & 3) {
      case 0:
        config.StoreItem(name.c_str(), value.c_str());
        if (at >= 0) {
          model.items[static_cast<std::size_t>(at)].second = value;
        } else {
          model.items.emplace_back(name, value);
        }
        break;
      case 1:
        if (config.StoreNewItem(name, value) != (at < 0)) __builtin_trap();
        if (at < 0) model.items.emplace_back(name, value);
        break;
      case 2:
        if (config.DeleteItem(name.c_str()) != (at >= 0)) __builtin_trap();
        if (at >= 0) model.items.erase(model.items.begin() + at);
        break;
      default: {
        const char* got = config.GetItem(name.c_str());
        if ((got != nullptr) != (at >= 0)) __builtin_trap();
        if (got && model.items[static_cast<std::size_t>(at)].second != got) __builtin_trap();
      }
    }
  }
  CheckSame(config, model);
  core_Config copy(config);
  CheckSame(copy, model);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  core_Config config;
  config.LoadText(text);
  for (const core_ConfigItem* i = config.FirstItem(); i; i = config.NextItem()) {
    if (config.GetItem(i->GetName()) == nullptr) __builtin_trap();
    if (i->GetName()[0] == 'd') config.DeleteItem(i->GetName());
  }
  char separator = size > 0 ? static_cast<char>(data[0]) : '&';
  prString name, value;
  std::size_t steps = 0;
  for (const char* p = text.c_str();
       (p = core_Config::ResolveTagValue(p, name, value, separator));) {
    config.StoreItem(name, static_cast<const char*>(value));
    if (++steps > text.size() + 1) __builtin_trap();  // every step must advance
  }
  // The model is linear per operation: keep the script short.
  RunScript(data, size < 4096 ? size : 4096);
  // The same bytes as an error-message file.
  core_ErrorStatus::LoadMessageText(text);
  core_ErrorSet(1, nullptr);
  core_ErrorClearMessages();
  return 0;
}
