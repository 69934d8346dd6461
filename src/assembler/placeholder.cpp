// Placeholder until the module's sources arrive.
