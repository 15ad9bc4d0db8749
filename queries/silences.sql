-- silences.sql: the stretches of the lithours map's window, longer than an hour, in which
-- the store recorded no row of the stream /display/isBacklit at all, of either value: the map
-- shows them dark, though the display may have been lit. They include the stretch from the
-- window's start to the stream's first row in it and the one from its newest row to the
-- window's end, which is how a stream that stops looks.
--
-- Run it on a copy of a store, in the zone of the map (TZ, as for the tool), for the 30 dates
-- that end today or, with @day (YYYYMMDD), on another day:
--
--   TZ=America/Los_Angeles sqlite3 -readonly -header -cmd '.parameter set @day 20190508' copy/knowledgeC.db < silences.sql
--
-- Columns, the newest stretch first:
--   silent_from     the local time at which the stretch begins: the end of the row before it,
--                   or the window's start
--   silent_until    the local time at which it ends: the start of the next row, or the
--                   window's end; for today's window, no later than now
--   hours           its length in hours, one decimal
--
-- The stretches are kept to the window (and to now). A row whose end comes before its start
-- counts as the stretch between its two times, which the store did record, so no two
-- stretches overlap. The window is that of cells.sql, which says where SQLite's local time and
-- the tool's can differ.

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
  -- The window as far as it has happened.
  seen(start, end) AS (
    SELECT start, MIN(end, CAST(strftime('%s', 'now') AS INTEGER)) FROM window
  ),
  -- The rows of the stream kept to the window, and a last one of no length at its end.
  -- A row whose end comes before its start, which the map counts for nothing, recorded the
  -- stream at both its times: it is taken as the stretch from the earlier to the later.
  rows(s, e) AS (
    SELECT MIN(MAX(MIN(ZSTARTDATE, ZENDDATE) + 978307200, start), end),
           MIN(MAX(MAX(ZSTARTDATE, ZENDDATE) + 978307200, start), end)
    FROM ZOBJECT, seen
    WHERE ZSTREAMNAME = '/display/isBacklit'
      AND MAX(ZSTARTDATE, ZENDDATE) >= start - 978307200
      AND MIN(ZSTARTDATE, ZENDDATE) < end - 978307200
    UNION ALL
    SELECT end, end FROM seen
  ),
  -- Before each row, the silence since the rows before it, or since the window's start.
  gaps(silent_from, silent_until) AS (
    SELECT MAX(start, COALESCE(MAX(e) OVER (ORDER BY s, e ROWS BETWEEN UNBOUNDED PRECEDING
                                                          AND 1 PRECEDING), start)),
           s
    FROM rows, seen
  )
SELECT datetime(silent_from, 'unixepoch', 'localtime') AS silent_from,
       datetime(silent_until, 'unixepoch', 'localtime') AS silent_until,
       ROUND((silent_until - silent_from) / 3600.0, 1) AS hours
FROM gaps
WHERE silent_until - silent_from > 3600
ORDER BY silent_from DESC;
