#pragma once
// The order form.

// Returns 0.
int OrderMain();
