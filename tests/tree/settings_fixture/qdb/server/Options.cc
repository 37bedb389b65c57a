// An option table: one option listed, one not.
const OptionRow kOptions[] = {
    {"port", 'p', "N", "the port"},
    {"secret-switch", 0, nullptr, "undocumented"},
};
