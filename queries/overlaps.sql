-- overlaps.sql: every pair of lit intervals of the lithours map's window that share time, in
-- part or whole, with the minutes that the map counts twice for them. A pair of intervals the
-- store holds twice is listed once; three that share time are three pairs.
--
-- Run it on a copy of a store, in the zone of the map (TZ, as for the tool), for the 30 dates
-- that end today or, with @day (YYYYMMDD), on another day:
--
--   TZ=America/Los_Angeles sqlite3 -readonly -header -cmd '.parameter set @day 20190508' copy/knowledgeC.db < overlaps.sql
--
-- Columns, the newest pair first:
--   first, second    the local start of each interval of the pair, the one the store wrote
--                    first (the lower Z_PK) first
--   first_minutes,   the length of each, one decimal
--   second_minutes
--   twice            the minutes of the window in which both were lit, which the map counts
--                    twice (once more for each further interval lit then), one decimal
--
-- The window and the intervals are those of cells.sql, which says where SQLite's local time
-- and the tool's can differ.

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
  -- The lit intervals that reach into the window, kept to it.
  lit(id, start, minutes, s, e) AS (
    SELECT Z_PK, ZSTARTDATE + 978307200, (ZENDDATE - ZSTARTDATE) / 60.0,
           MAX(ZSTARTDATE + 978307200, start), MIN(ZENDDATE + 978307200, end)
    FROM ZOBJECT, window
    WHERE ZSTREAMNAME = '/display/isBacklit' AND ZVALUEINTEGER = 1
      AND ZENDDATE >= start - 978307200 AND ZSTARTDATE < end - 978307200
  ),
  -- The quarter hours that each interval reaches into: two that share time share one, so the
  -- pairs to compare are found by equal quarters, not by comparing every interval with every
  -- other.
  spans(id, q, e) AS (
    SELECT id, CAST(s AS INTEGER) / 900 * 900, e FROM lit
    UNION ALL
    SELECT id, q + 900, e FROM spans WHERE q + 900 < e
  ),
  pairs(first, second) AS (
    SELECT DISTINCT x.id, y.id FROM spans AS x JOIN spans AS y ON y.q = x.q AND x.id < y.id
  )
SELECT datetime(a.start, 'unixepoch', 'localtime') AS first, ROUND(a.minutes, 1) AS first_minutes,
       datetime(b.start, 'unixepoch', 'localtime') AS second, ROUND(b.minutes, 1) AS second_minutes,
       ROUND((MIN(a.e, b.e) - MAX(a.s, b.s)) / 60.0, 1) AS twice
FROM pairs JOIN lit AS a ON a.id = pairs.first JOIN lit AS b ON b.id = pairs.second
WHERE MAX(a.s, b.s) < MIN(a.e, b.e)
ORDER BY MAX(a.s, b.s) DESC, a.id, b.id;
