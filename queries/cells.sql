-- cells.sql: one row per cell of the lithours map, oldest day first and hours 0 to 23 within
-- a day, counted from the store's rows as the tool counts them.
--
-- Run it on a copy of a store, in the zone of the map (TZ, as for the tool):
--
--   TZ=America/Los_Angeles sqlite3 -readonly -header copy/knowledgeC.db < cells.sql
--
-- The window is the map's: the 30 local dates that end today. For the 30 dates that end on
-- another day, as the copy's own newest day, set @day, as YYYYMMDD:
--
--   TZ=America/Los_Angeles sqlite3 -readonly -header -cmd '.parameter set @day 20190508' copy/knowledgeC.db < cells.sql
--
-- Columns:
--   date     the local date of the cell's column, YYYY-MM-DD
--   hour     the local wall-clock hour of its row, 0 to 23
--   counted  the minutes the map adds up: each lit interval's time in that hour, as often as
--            the store holds it (an interval held twice counts twice), one decimal
--   lit      the minutes in which at least one lit interval was on, overlaps merged
--   shade    the map's shade, 0 (dark grey-blue, under 7.5 minutes) to 4 (brightest green,
--            52.5 minutes or more): counted in quarter hours, rounded half up, 4 at most
--   seconds  counted in seconds, unrounded, as the shade is drawn from it: 1349 seconds
--            (22.5 minutes, rounded) is shade 1, 1350 seconds shade 2
--
-- As in the map: the window runs from the first instant of the oldest date to 24 hours after
-- the first instant of the newest; an hour that the clocks skip stays empty and one they
-- repeat counts both of its real hours; a date that the zone skips keeps an empty column;
-- an interval counts from its start to its end, both kept to the window; only rows of the
-- stream /display/isBacklit with the value 1 count.
--
-- The local dates and hours come from SQLite's 'localtime', which asks the C library and its
-- zone database (TZ, TZDIR, /etc/localtime), as the tool's zone library reads the same
-- files. They can differ: SQLite maps dates before 1970 and after 2037 onto a year within
-- that range before it asks, and a zone whose UTC offset is not a whole number of quarter
-- hours (the local mean times before the zones' standard times, none since 1972) is cut at
-- the wrong instants. Store times must be numbers (seconds since 2001-01-01 UTC), as macOS
-- writes them.

WITH RECURSIVE
  -- The newest date of the window: @day, a number YYYYMMDD, else today.
  newest(day) AS (
    SELECT CASE
      WHEN @day IS NULL THEN date('now', 'localtime')
      ELSE date(printf('%04d-%02d-%02d', @day / 10000, @day / 100 % 100, @day % 100))
    END
  ),
  -- The 30 dates, oldest first.
  dates(n, date) AS (
    SELECT 0, date(day, '-29 days') FROM newest
    UNION ALL
    SELECT n + 1, date(date, '+1 day') FROM dates WHERE n < 29
  ),
  -- Quarter hours of Unix time, from two days before the oldest date to two days after the
  -- newest, each with its local date and hour: every UTC offset and every change of one since
  -- 1972 falls on a quarter hour, so each quarter lies within one local hour.
  quarters(t) AS (
    SELECT CAST(strftime('%s', day, '-31 days') AS INTEGER) / 900 * 900 FROM newest
    UNION ALL
    SELECT t + 900 FROM quarters, newest WHERE t < CAST(strftime('%s', day, '+2 days') AS INTEGER)
  ),
  local(t, date, hour) AS (
    SELECT t, date(t, 'unixepoch', 'localtime'),
           CAST(strftime('%H', t, 'unixepoch', 'localtime') AS INTEGER)
    FROM quarters
  ),
  -- The window, in Unix seconds: a date's first instant is the first quarter whose local date
  -- is that date or later (a skipped date's is the next date's).
  window(start, end) AS (
    SELECT (SELECT MIN(t) FROM local WHERE date >= (SELECT MIN(date) FROM dates)),
           (SELECT MIN(t) FROM local WHERE date >= (SELECT day FROM newest)) + 86400
  ),
  -- The 24 hours of each date, the rows of the map.
  hours(hour) AS (SELECT 0 UNION ALL SELECT hour + 1 FROM hours WHERE hour < 23),
  -- The lit intervals that reach into the window, kept to it.
  lit(id, s, e) AS (
    SELECT Z_PK, MAX(ZSTARTDATE + 978307200, start), MIN(ZENDDATE + 978307200, end)
    FROM ZOBJECT, window
    WHERE ZSTREAMNAME = '/display/isBacklit' AND ZVALUEINTEGER = 1
      AND ZENDDATE >= start - 978307200 AND ZSTARTDATE < end - 978307200
      AND MAX(ZSTARTDATE + 978307200, start) < MIN(ZENDDATE + 978307200, end)
  ),
  -- Each interval cut into its pieces, one a quarter hour.
  pieces(id, q, s, e) AS (
    SELECT id, CAST(s AS INTEGER) / 900 * 900, s, e FROM lit
    UNION ALL
    SELECT id, q + 900, s, e FROM pieces WHERE q + 900 < e
  ),
  -- How far the pieces before each one in its quarter reach, for the merged minutes.
  ordered(q, s, e, reach) AS (
    SELECT q, MAX(s, q), MIN(e, q + 900),
           MAX(MIN(e, q + 900)) OVER (PARTITION BY q ORDER BY MAX(s, q), MIN(e, q + 900)
                                      ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING)
    FROM pieces
  ),
  sums(date, hour, counted, lit) AS (
    SELECT local.date, local.hour, SUM(e - s), SUM(MAX(0, e - MAX(s, COALESCE(reach, s))))
    FROM ordered JOIN local ON local.t = ordered.q
    GROUP BY local.date, local.hour
  )
SELECT dates.date AS date, hours.hour AS hour,
       ROUND(COALESCE(counted, 0) / 60.0, 1) AS counted,
       ROUND(COALESCE(lit, 0) / 60.0, 1) AS lit,
       MIN(4, CAST(ROUND(COALESCE(counted, 0) / 3600.0 * 4) AS INTEGER)) AS shade,
       COALESCE(counted, 0) AS seconds
FROM dates CROSS JOIN hours
  LEFT JOIN sums ON sums.date = dates.date AND sums.hour = hours.hour
ORDER BY dates.date, hours.hour;
