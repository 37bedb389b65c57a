// An option table: one option listed, one not.
const OptionSpec kOptions[] = {
    {"port", 'p', "N", "the port"},
    {"secret-switch", 0, nullptr, "undocumented"},
};
