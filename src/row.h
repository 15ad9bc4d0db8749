#pragma once

/// One display-on interval, both ends in store time: seconds since 2001-01-01 00:00:00 UTC.
struct Row {
  double Start;
  double End;
};
