-- places.sqlite as Firefox 60 kept it (schema version 47): the roots known by their GUIDs and no
-- moz_bookmarks_roots; a bookmark in the mobile root (synced from a phone), an empty toolbar, a
-- title with blanks after it, a folder named "..", a link without a title, and one whose place
-- is gone.
PRAGMA user_version = 47;
BEGIN TRANSACTION;
CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR, rev_host LONGVARCHAR, visit_count INTEGER DEFAULT 0, hidden INTEGER DEFAULT 0 NOT NULL, typed INTEGER DEFAULT 0 NOT NULL, favicon_id INTEGER, frecency INTEGER DEFAULT -1 NOT NULL, last_visit_date INTEGER, guid TEXT, foreign_count INTEGER DEFAULT 0 NOT NULL, url_hash INTEGER DEFAULT 0 NOT NULL, description TEXT, preview_image_url TEXT);
CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER DEFAULT NULL, parent INTEGER, position INTEGER, title LONGVARCHAR, keyword_id INTEGER, folder_type TEXT, dateAdded INTEGER, lastModified INTEGER, guid TEXT, syncStatus INTEGER NOT NULL DEFAULT 0, syncChangeCounter INTEGER NOT NULL DEFAULT 1);
CREATE INDEX moz_bookmarks_parentindex ON moz_bookmarks (parent, position);
CREATE UNIQUE INDEX moz_bookmarks_guid_uniqueindex ON moz_bookmarks (guid);
INSERT INTO moz_places VALUES(1,'https://a.example/',NULL,'elpmaxe.a.',0,0,0,NULL,100,NULL,'pA1aaaaaaaaa',1,47356101810823,NULL,NULL);
INSERT INTO moz_places VALUES(2,'https://mobile.example/',NULL,'elpmaxe.elibom.',0,0,0,NULL,100,NULL,'pA2aaaaaaaaa',1,47358880018543,NULL,NULL);
INSERT INTO moz_places VALUES(3,'https://b.example/',NULL,'elpmaxe.b.',0,0,0,NULL,100,NULL,'pA3aaaaaaaaa',1,47357070196318,NULL,NULL);
INSERT INTO moz_bookmarks VALUES(1,2,NULL,0,0,'',NULL,NULL,1525000000000000,1525000000000000,'root________',1,1);
INSERT INTO moz_bookmarks VALUES(2,2,NULL,1,0,'menu',NULL,NULL,1525000000000000,1525000000000000,'menu________',1,1);
INSERT INTO moz_bookmarks VALUES(3,2,NULL,1,1,'toolbar',NULL,NULL,1525000000000000,1525000000000000,'toolbar_____',1,1);
INSERT INTO moz_bookmarks VALUES(4,2,NULL,1,2,'tags',NULL,NULL,1525000000000000,1525000000000000,'tags________',1,1);
INSERT INTO moz_bookmarks VALUES(5,2,NULL,1,3,'unfiled',NULL,NULL,1525000000000000,1525000000000000,'unfiled_____',1,1);
INSERT INTO moz_bookmarks VALUES(6,2,NULL,1,4,'mobile',NULL,NULL,1525000000000000,1525000000000000,'mobile______',1,1);
INSERT INTO moz_bookmarks VALUES(7,1,1,2,0,'A  ',NULL,NULL,1525000000000000,1525000000000000,'bA7aaaaaaaaa',1,1);
INSERT INTO moz_bookmarks VALUES(8,2,NULL,2,1,'..',NULL,NULL,1525000000000000,1525000000000000,'bA8aaaaaaaaa',1,1);
INSERT INTO moz_bookmarks VALUES(9,1,3,8,0,NULL,NULL,NULL,1525000000000000,1525000000000000,'bA9aaaaaaaaa',1,1);
INSERT INTO moz_bookmarks VALUES(10,1,2,6,0,'Phone',NULL,NULL,1525000000000000,1525000000000000,'bA10aaaaaaaa',1,1);
INSERT INTO moz_bookmarks VALUES(11,1,99,2,2,'Dangling',NULL,NULL,1525000000000000,1525000000000000,'bA11aaaaaaaa',1,1);
COMMIT;
