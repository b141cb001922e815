#pragma once
// A shared test helper: tests only.
