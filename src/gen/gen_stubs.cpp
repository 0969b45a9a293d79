// Intentionally empty: no stubs are needed by the generated code.
